#pragma once

#include <cstdint>
#include <optional>

/** Exact musical-time arithmetic: micro-quarter-notes in 64 bits, durations as reduced
    fractions rounded half up, every overflow refused rather than wrapped. Pure; the
    capture worker's thread. */
namespace quellmarks::live
{

inline constexpr int64_t microQnPerQuarter = 1'000'000;

/** 268,435,455 ticks at 960 per quarter note. */
inline constexpr int64_t midiTimeLimit = 279'620'265'625;

/** The musical end lies on multiples of 3 ticks at 960 per quarter note. */
inline constexpr int64_t endLattice = 3125;

/** A non-negative duration; the denominator is positive and shares no factor with the
    numerator. */
struct DurationFraction
{
    uint64_t numerator = 0;
    uint64_t denominator = 1;

    friend bool operator== (const DurationFraction&, const DurationFraction&) = default;
};

/** The end of a song on the lattice, and how far it lies from its target as an exact
    reduced signed fraction (0/1 when on target). */
struct MusicalEnd
{
    int64_t end = 0;
    int64_t deviationNumerator = 0;
    uint64_t deviationDenominator = 1;

    friend bool operator== (const MusicalEnd&, const MusicalEnd&) = default;
};

/** Throws std::invalid_argument "duration arithmetic overflow" when the product does not
    fit in 64 bits. */
uint64_t checkedMultiply (uint64_t a, uint64_t b);

/** Throws std::invalid_argument "time exceeds prototype MIDI range" above midiTimeLimit. */
void checkMidiTimeRange (int64_t time);

/** An unsigned count of micro-quarter-notes as a time, refused as checkMidiTimeRange does. */
int64_t checkedMidiTime (uint64_t count);

/** The nearest whole number, halves upward. */
uint64_t roundHalfUp (const DurationFraction& value);

/** frames x milliBpm x 1,000,000 / (sampleRate x 60,000) micro-quarter-notes, each
    numerator factor reduced against each denominator factor before multiplying. The
    sample rate must be positive. */
DurationFraction exactCaptureDuration (uint64_t frames, uint32_t milliBpm, uint32_t sampleRate);

/** The lattice point nearest the requested end when one is given (1..midiTimeLimit),
    else nearest the capture duration. Refuses an end that rounds to 0. */
MusicalEnd selectMusicalEnd (const std::optional<uint64_t>& requestedEnd, const DurationFraction& captureDuration);

} // namespace quellmarks::live
