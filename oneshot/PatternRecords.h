#pragma once

#include "analysis/SectionRecord.h"
#include "plugin/ArrangementSummary.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <vector>

/** The plain records of the one-shot pattern generator. Values only; any thread. */
namespace quellmarks::live::oneshot
{

/** Lane names as the generator writes them; the MIDI writer skips any other name. */
namespace lane
{
inline constexpr const char* kick = "kick";
inline constexpr const char* snare = "snare";
inline constexpr const char* closedHat = "closed_hat";
inline constexpr const char* openHat = "open_hat";
inline constexpr const char* crash = "crash";
inline constexpr const char* ride = "ride";
inline constexpr const char* tom1 = "tom_1";
inline constexpr const char* tom2 = "tom_2";
inline constexpr const char* perc1 = "perc_1";
inline constexpr const char* perc2 = "perc_2";
} // namespace lane

/** One hit inside a bar. An empty instrument is a placeholder that shaping removes. */
struct DrumHit
{
    juce::String instrument;
    float step = 0.0f;  // sixteenth-note steps from the downbeat
    int32_t length = 1; // in steps
    int32_t velocity = 80;

    friend bool operator== (const DrumHit&, const DrumHit&) = default;
};

/** A bar's hits in order: shaping and humanisation hash each hit's index. */
using HitList = std::vector<DrumHit>;

struct GeneratedBar
{
    juce::String reason; // the body's reason phrase, " / ", the letter
    juce::String seedText;
    juce::String letter;
    HitList hits;
};

/** The place of one bar in its phrase. */
struct BarPhrase
{
    int32_t phraseNumber = 0; // counted over the whole song
    int32_t positionInPhrase = 0;
    int32_t phraseLength = 0; // 8 or 4, the same for the whole song
    uint8_t phraseStart = 0;
    uint8_t phraseEnd = 0;

    friend bool operator== (const BarPhrase&, const BarPhrase&) = default;
};

struct LegacyBarRecord
{
    int32_t bar = 0;
    juce::String label; // normalised
    int32_t sectionStart = 0;
    int32_t sectionEnd = 0; // exclusive
    float energy = 0.0f;
    int32_t sectionIndex = 0;
    juce::String reason;
    juce::String seedText;
    juce::String letter;
    BarPhrase phrase;
    HitList hits;
};

struct LocalPattern
{
    double bpm = 128.0;
    int32_t numerator = 4;
    int32_t denominator = 4;
    int32_t barCount = 0;
    std::vector<SectionRecord> sections; // sorted, normalised, at least one bar each
    std::vector<LegacyBarRecord> bars;   // one per bar, in bar order
    ArrangementSummary summary;
};

/** round (step x 2) / 2, halves away from zero. */
inline float halfStepPosition (float step) noexcept
{
    return std::roundf (step * 2.0f) / 2.0f;
}

/** round (step) as an integer, halves away from zero; steps lie well inside 32 bits. */
inline int32_t wholeStepPosition (float step) noexcept
{
    return static_cast<int32_t> (std::lroundf (step));
}

/** roundf (value), halves away from zero, held within low..high; a NaN gives low. Limits
    in float first, so that no out-of-range value is ever converted to an integer. */
inline int32_t roundedVelocity (float value, int32_t low, int32_t high) noexcept
{
    const auto rounded = std::roundf (value);

    if (!(rounded > static_cast<float> (low)))
        return low;
    if (rounded >= static_cast<float> (high))
        return high;

    return static_cast<int32_t> (rounded);
}

} // namespace quellmarks::live::oneshot
