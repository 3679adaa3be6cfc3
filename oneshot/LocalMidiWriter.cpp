/*
 * Turns a LocalPattern into a Standard MIDI File. hitsToNotes places each bar's hits on a
 * sixteenth grid derived from the metre. applyBreakRegions removes notes inside merged break
 * sections, and sanitizeNotes clamps, sorts and resolves overlaps. renderLocalMidiFile calls these
 * three in that order and writes the result through juce::MidiFile, so the fallback and padding
 * notes that sanitizeNotes adds are never silenced by break handling. Tick arithmetic runs in 64
 * bits and is held within the 32-bit fields of LocalMidiNote.
 */
#include "LocalMidiWriter.h"

#include "performance/OutputFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace quellmarks::live::oneshot
{
namespace
{
// 960 ticks per quarter note make 3840 ticks per whole note, and barTicks relies on that
// agreement.
constexpr int32_t ticksPerQuarterNote = 960;
constexpr int64_t wholeNoteTicks = 3840;
constexpr int drumChannel = 10;
constexpr int32_t snareNote = 38;
constexpr int32_t closedHatNote = 42;

// A delta time is at most four bytes of seven bits; a longer clip could not be written.
constexpr int64_t longestClipTicks = 0x0FFFFFFF;

// Tick arithmetic runs in 64 bits and is held within 32, so that no metre or bar index
// a pattern may carry overflows.
int32_t heldIn32Bits (int64_t value) noexcept
{
    return static_cast<int32_t> (
        std::clamp<int64_t> (value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The clip length before any clamping, which renderLocalMidiFile uses to refuse clips too long to
// write.
int64_t clipTicks (const LocalPattern& pattern) noexcept
{
    return static_cast<int64_t> (barTicks (pattern)) * std::max (pattern.barCount, int32_t{1});
}

// A run of break sections that overlap or touch, in bars with an exclusive end. followed is set
// when any section comes after the run's last break.
struct BreakRegion
{
    int64_t start = 0; // bars
    int64_t end = 0;
    bool followed = false;
};

bool isBreak (const SectionRecord& section)
{
    return section.type.toLowerCase() == "break";
}

// The sections are taken by value so that a copy is sorted and the pattern's own order is left
// alone.
std::vector<BreakRegion> breakRegionsOf (std::vector<SectionRecord> sections)
{
    std::stable_sort (sections.begin(), sections.end(),
                      [] (const SectionRecord& a, const SectionRecord& b) { return a.start < b.start; });

    std::vector<BreakRegion> regions;

    for (size_t i = 0; i < sections.size();)
    {
        if (!isBreak (sections[i]))
        {
            ++i;
            continue;
        }

        // The end starts at start + 1, so even a break whose end is not after its start silences
        // one bar.
        BreakRegion region{sections[i].start, static_cast<int64_t> (sections[i].start) + 1, false};
        auto last = i;

        for (;;)
        {
            region.end = std::max<int64_t> (region.end, sections[last].end);
            region.followed = last + 1 < sections.size();

            // The next section is merged only when it is also a break and starts at or before the
            // current end. Breaks 8..12 and 12..16 become one region 8..16, while a verse at 12
            // closes the region with followed set.
            if (region.followed && isBreak (sections[last + 1]) && region.end >= sections[last + 1].start)
                ++last;
            else
                break;
        }

        regions.push_back (region);
        i = last + 1;
    }

    return regions;
}

/** 60,000,000 / max (bpm, 1), halves away from zero, at least 1. */
int microsecondsPerQuarterNote (double bpm)
{
    const auto tempo = bpm > 1.0 ? bpm : 1.0; // a NaN tempo takes the floor as well
    // At 120 bpm this gives 500000 microseconds per quarter note.
    return std::max (1, static_cast<int> (std::llround (60'000'000.0 / tempo)));
}
} // namespace

int32_t gmNoteForInstrument (const juce::String& lane)
{
    static constexpr std::pair<const char*, int32_t> notes[]{
        {lane::kick, 36}, {lane::snare, 38}, {lane::closedHat, 42}, {lane::openHat, 46}, {lane::crash, 49},
        {lane::ride, 51}, {lane::tom1, 45},  {lane::tom2, 50},      {lane::perc1, 39},   {lane::perc2, 54},
    };

    const auto name = lane.trim().toLowerCase();

    for (const auto& [text, note] : notes)
        if (name == text)
            return note;

    // Unknown names give -1, which hitsToNotes skips.
    return -1;
}

int32_t clampNoteVelocity (int32_t velocity)
{
    return std::clamp (velocity, int32_t{20}, int32_t{115});
}

int32_t barTicks (const LocalPattern& pattern)
{
    // In 4/4 this is 4 x 3840 / 4 = 3840 ticks, in 7/8 it is 3360, and in 6/8 it is 2880.
    return heldIn32Bits (std::max<int64_t> (pattern.numerator, 1) * wholeNoteTicks /
                         std::max<int64_t> (pattern.denominator, 1));
}

int32_t stepTicks (const LocalPattern& pattern)
{
    // The division truncates, so sixteen steps can fall short of the bar by up to 15 ticks.
    return std::max (barTicks (pattern) / 16, int32_t{1});
}

int32_t totalTicks (const LocalPattern& pattern)
{
    return heldIn32Bits (clipTicks (pattern));
}

LocalMidiNotes hitsToNotes (const LocalPattern& pattern)
{
    const auto bar = barTicks (pattern);
    const auto step = stepTicks (pattern);
    LocalMidiNotes notes;

    for (const auto& record : pattern.bars)
    {
        for (const auto& hit : record.hits)
        {
            const auto note = gmNoteForInstrument (hit.instrument);

            if (note < 0)
                continue;

            // In float, as the grid was drawn; a NaN step counts as the downbeat.
            const auto position = hit.step > 0.0f ? std::min (hit.step, 15.95f) : 0.0f;
            // The offset is rounded from the fractional step, so humanized positions fall between
            // grid ticks: at 240 ticks per step, 4.02 becomes tick 965.
            const auto offset = static_cast<int64_t> (std::roundf (static_cast<float> (step) * position));
            // The note is placed by record.bar, not by the record's position in the list.
            const auto start = static_cast<int64_t> (record.bar) * bar + offset;
            // Lengths are whole steps, from one to three.
            const auto length = static_cast<int64_t> (step) * std::clamp (hit.length, int32_t{1}, int32_t{3});

            // A negative start is moved to tick 0, while the end is still measured from the
            // computed start.
            notes.push_back ({note, clampNoteVelocity (hit.velocity), heldIn32Bits (std::max<int64_t> (start, 0)),
                              heldIn32Bits (start + std::max<int64_t> (length, step))});
        }
    }

    return notes;
}

void applyBreakRegions (LocalMidiNotes& notes, const LocalPattern& pattern)
{
    const auto regions = breakRegionsOf (pattern.sections);

    if (regions.empty())
        return;

    const int64_t bar = barTicks (pattern);
    const int64_t step = stepTicks (pattern);

    // A note inside a region is removed unless the region is followed, the note is a snare, and it
    // starts at step 14 or later of the region's last bar. In 4/4 with a region ending at bar 16,
    // a snare is spared from tick 60960 on. The first region that contains the note decides.
    const auto silenced = [&] (const LocalMidiNote& note)
    {
        for (const auto& region : regions)
        {
            if (note.startTick < bar * region.start || note.startTick >= bar * region.end)
                continue;

            const auto pickup =
                region.followed && note.pitch == snareNote && note.startTick >= bar * (region.end - 1) + 14 * step;
            return !pickup;
        }

        return false;
    };

    notes.erase (std::remove_if (notes.begin(), notes.end(), silenced), notes.end());
}

void sanitizeNotes (LocalMidiNotes& notes, const LocalPattern& pattern)
{
    const auto total = totalTicks (pattern);
    const auto step = stepTicks (pattern);

    LocalMidiNotes clamped;

    for (auto note : notes)
    {
        // Notes with a pitch or velocity of zero or below, and notes starting at or after the
        // clip's end, are dropped rather than clamped.
        if (note.pitch <= 0 || note.velocity <= 0 || note.startTick >= total)
            continue;

        note.velocity = clampNoteVelocity (note.velocity);
        note.startTick = note.startTick < 0 ? 0 : std::min (note.startTick, total - 1);
        // Each end is held at least one tick after its start and no later than the clip's end.
        note.endTick = note.endTick < note.startTick + 1 ? note.startTick + 1 : std::min (note.endTick, total);
        clamped.push_back (note);
    }

    if (clamped.empty())
    {
        // Kick, hat, snare, hat on the quarters of a 4/4 bar.
        const int32_t pitches[]{36, 42, 38, 42};

        for (int32_t i = 0; i < 4; ++i)
        {
            // Starts fall on steps 0, 4, 8 and 12. In a bar too short for them, a start is held at
            // total - 1.
            const auto start = std::min (4 * i * step, total - 1);
            clamped.push_back ({pitches[i], 90, start, std::min (start + step, total)});
        }
    }

    // Sorting by start, then pitch, velocity and end, lets the pass below see the notes of each
    // pitch in time order.
    std::stable_sort (clamped.begin(), clamped.end(),
                      [] (const LocalMidiNote& a, const LocalMidiNote& b)
                      {
                          return std::tie (a.startTick, a.pitch, a.velocity, a.endTick) <
                                 std::tie (b.startTick, b.pitch, b.velocity, b.endTick);
                      });

    LocalMidiNotes kept;
    // Maps each pitch to the index in kept of its latest kept note.
    std::map<int32_t, size_t> latestOfPitch;

    for (const auto& note : clamped)
    {
        if (const auto found = latestOfPitch.find (note.pitch); found != latestOfPitch.end())
        {
            auto& previous = kept[found->second];

            if (note.startTick < previous.endTick)
            {
                // Two notes of one pitch at one tick collapse into the louder one. On equal
                // velocity the one that sorts first stays.
                if (note.startTick == previous.startTick)
                {
                    if (note.velocity > previous.velocity)
                        previous = note;

                    continue;
                }

                // A gap of 16 ticks where the two are far enough apart.
                previous.endTick = std::max (previous.startTick + 1, note.startTick - 16);
            }
        }

        if (note.startTick < total && note.startTick < note.endTick)
        {
            kept.push_back (note);
            latestOfPitch[note.pitch] = kept.size() - 1;
        }
    }

    // A host that places the file then sees the whole of the last bar.
    if (!kept.empty() && kept.back().endTick < total)
        kept.push_back ({closedHatNote, 42, std::max (total - step, 0), total});

    notes = std::move (kept);
}

std::vector<uint8_t> renderLocalMidiFile (const LocalPattern& pattern)
{
    // Checked on the 64-bit length before any tick is clamped to 32 bits.
    if (clipTicks (pattern) > longestClipTicks)
        return {};

    auto notes = hitsToNotes (pattern);
    applyBreakRegions (notes, pattern);
    sanitizeNotes (notes, pattern);

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarterNote (pattern.bpm)), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (std::max (pattern.numerator, int32_t{1}),
                                                               std::max (pattern.denominator, int32_t{1})),
                    0.0);

    for (const auto& note : notes)
    {
        // Masking keeps the key within MIDI's 0..127.
        const auto key = note.pitch & 0x7F;
        track.addEvent (
            juce::MidiMessage::noteOn (drumChannel, key, static_cast<juce::uint8> (std::min (note.velocity, 127))),
            note.startTick);
        track.addEvent (juce::MidiMessage::noteOff (drumChannel, key, static_cast<juce::uint8> (0)), note.endTick);
    }

    // A note-on over a sounding note of its pitch gets a note-off just before it.
    track.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (track);

    juce::MemoryOutputStream bytes;

    // Written as format 1. A failed write also returns an empty vector, like an over-long clip.
    if (!file.writeTo (bytes, 1))
        return {};

    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    return {data, data + bytes.getDataSize()};
}

bool writeLocalMidiFile (const LocalPattern& pattern, const juce::File& target)
{
    const auto bytes = renderLocalMidiFile (pattern);
    // An empty render counts as failure and leaves the target untouched.
    return !bytes.empty() && writeFileReplacing (bytes.data(), bytes.size(), target);
}

} // namespace quellmarks::live::oneshot
