/*
 * Turns a captured take into the analysis input. It refuses unknown end policies and any tempo or
 * meter change, then copies the host's tempo, its 4/4 meter and its bar position at the first
 * stored sample, each only when present and usable. Every host value taken is marked as coming
 * from the first sample. The raw observation is also serialised as provenance bytes of 64-bit
 * little-endian words, and it is recorded even where the checks dropped a value.
 */
#include "plugin/CaptureContextBuilder.h"

#include "plugin/CapturedAudio.h"

#include "analysis/CanonicalBytes.h"

#include <bit>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace quellmarks::beta
{

namespace
{

// One 4/4 bar in millionths of a quarter note: 4 × 1,000,000.
constexpr int64_t microQuarterNotesPerBar = 4'000'000;

void appendWord (std::vector<uint8_t>& bytes, bool flag)
{
    appendUint64LittleEndian (bytes, flag ? 1u : 0u);
}

// Two's complement reinterpretation, so -1 is written as all ones.
void appendSigned (std::vector<uint8_t>& bytes, int64_t value)
{
    appendUint64LittleEndian (bytes, static_cast<uint64_t> (value));
}

// The exact bit pattern is written, so -0.0 and NaNs keep their bits.
void appendDoubleBits (std::vector<uint8_t>& bytes, double value)
{
    appendUint64LittleEndian (bytes, std::bit_cast<uint64_t> (value));
}

// A presence word, then the value only when present.
void appendOptionalDouble (std::vector<uint8_t>& bytes, bool present, double value)
{
    appendWord (bytes, present);
    if (present)
        appendDoubleBits (bytes, value);
}


// The raw observation of the first stored sample, values the checks left out included.
std::vector<uint8_t> provenanceBytes (const CapturedAudio& capture)
{
    const auto& head = capture.startObservation;
    std::vector<uint8_t> bytes;

    live::appendLengthPrefixedString (bytes, "live-beta-first-stored-context-v1");
    appendUint64LittleEndian (bytes, 1);
    appendWord (bytes, head.hasPosition);
    appendWord (bytes, head.isPlaying);
    appendSigned (bytes, head.sideChainUsed);

    appendOptionalDouble (bytes, head.hasBpm, head.bpm);
    appendOptionalDouble (bytes, head.hasPpqPosition, head.ppqPosition);
    appendOptionalDouble (bytes, head.hasPpqPositionOfLastBarStart, head.ppqPositionOfLastBarStart);

    appendWord (bytes, head.hasTimeSignature);
    if (head.hasTimeSignature)
    {
        appendSigned (bytes, head.numerator);
        appendSigned (bytes, head.denominator);
    }

    appendDoubleBits (bytes, capture.sampleRate);
    appendSigned (bytes, capture.buffer.getNumChannels());
    appendSigned (bytes, capture.buffer.getNumSamples());
    appendUint64LittleEndian (bytes, 24);

    appendWord (bytes, capture.tempoChanged);
    appendWord (bytes, capture.meterChanged);
    appendWord (bytes, capture.timelineDiscontinuity);
    appendWord (bytes, capture.positionMissing);

    // End policy 1 adds its own labelled block; policy 0 adds nothing.
    if (capture.captureEndPolicy == 1)
    {
        live::appendLengthPrefixedString (bytes, "live-capture-terminal-floor-v1");
        appendUint64LittleEndian (bytes, 1);
        appendUint64LittleEndian (bytes, 1);
        appendUint64LittleEndian (bytes, 6000);
    }

    return bytes;
}

// A tempo that rounds to 0 milli-BPM is as unusable as none.
std::optional<uint32_t> usableMilliBpm (const PlayHeadObservation& head)
{
    if (!head.hasBpm || !std::isfinite (head.bpm) || head.bpm <= 0.0 || head.bpm > 1000.0)
        return std::nullopt;

    // Rounds to the nearest milli-BPM. For example, 120.0004 BPM gives 120000.4 + 0.5, which
    // floors to 120000; 0.0004 BPM gives 0.9, which floors to 0 and is refused.
    const auto milliBpm = static_cast<uint32_t> (std::floor (head.bpm * 1000.0 + 0.5));
    if (milliBpm == 0)
        return std::nullopt;

    return milliBpm;
}

bool isUsablePosition (double ppq)
{
    // A magnitude under 1e8 quarter notes keeps the later × 1,000,000 near 1e14, well inside
    // int64.
    return std::isfinite (ppq) && std::abs (ppq) < 100'000'000.0;
}

} // namespace

void appendUint64LittleEndian (std::vector<uint8_t>& bytes, uint64_t value)
{
    live::appendU64Le (bytes, value);
}

live::OfflineAnalysisInput buildCaptureContext (const CapturedAudio& capture,
                                                const live::ControlValues& analysisControls)
{
    // Only end policies 0 and 1 are known.
    if (capture.captureEndPolicy > 1)
        throw std::invalid_argument ("Unknown capture end policy");

    if (capture.tempoChanged || capture.meterChanged)
        throw std::invalid_argument ("Tempo or time signature changed. Scan a section with constant tempo and 4/4.");

    live::OfflineAnalysisInput input;
    input.analysisControls = analysisControls;

    const auto& head = capture.startObservation;

    // Without a usable tempo, the tempo fields keep their defaults.
    if (const auto milliBpm = usableMilliBpm (head))
    {
        input.milliBpm = *milliBpm;
        input.tempoOrigin = live::originHostFirstSample;
    }

    // A missing time signature leaves the meter unset; a present one must be 4/4.
    if (head.hasTimeSignature)
    {
        if (head.numerator != 4 || head.denominator != 4)
            throw std::invalid_argument ("Tambrelo Live supports straight 4/4. Scan a 4/4 section.");

        input.meter = std::pair<uint8_t, uint8_t>{4, 4};
        input.meterOrigin = live::originHostFirstSample;
    }

    const bool flagged =
        capture.tempoChanged || capture.meterChanged || capture.timelineDiscontinuity || capture.positionMissing;

    // Alignment is taken only when both positions are present and usable and no capture flag is
    // set; otherwise it is left out, not refused.
    if (head.hasPpqPosition && head.hasPpqPositionOfLastBarStart && !flagged && isUsablePosition (head.ppqPosition) &&
        isUsablePosition (head.ppqPositionOfLastBarStart))
    {
        // Converts to micro-quarter-notes: ppq 17.25 gives 17,250,000 and a bar start of 16.0
        // gives 16,000,000. That passes, since the first sample must fall in [16,000,000,
        // 20,000,000).
        const auto first = static_cast<int64_t> (std::round (head.ppqPosition * 1'000'000.0));
        const auto barStart = static_cast<int64_t> (std::round (head.ppqPositionOfLastBarStart * 1'000'000.0));

        if (first < barStart || first >= barStart + microQuarterNotesPerBar)
            throw std::invalid_argument ("Host bar reference does not contain first stored sample");

        input.firstSamplePpq = first;
        input.lastBarStartPpq = barStart;
        input.alignmentOrigin = live::originHostFirstSample;
    }

    // Attached last, so a refusal above returns no input at all.
    input.betaCaptureProvenance = provenanceBytes (capture);
    return input;
}

} // namespace quellmarks::beta
