// The one-shot MIDI writer: lane notes, break regions, the note repair and the file. The
// whole-file goldens come from tests/oneshot/golden/make_local_midi_goldens.py (written from
// the rules alone); regenerate LocalMidiGoldens.h with the command at the top of that script.
// Every file written here is read back by mido.

#include "oneshot/LocalMidiWriter.h"
#include "oneshot/golden/LocalMidiGoldens.h"

#include "performance/OutputTargets.h"
#include "support/MidoDump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::oneshot;
using quellmarks::live::test::contentOf;
using quellmarks::live::test::putFile;
using quellmarks::live::test::ScratchFolder;
using quellmarks::live::test::unopenableTargets;
using quellmarks::live::test::witnessContent;

namespace
{
using Bytes = std::vector<uint8_t>;

// One hit placed by bar. Length and velocity default to 1 step and 80, and the note cases that
// give only bar, lane and step expect exactly these, e.g. {36, 80, 0, 240}.
struct HitAt
{
    int32_t bar;
    const char* instrument;
    // Position in steps of a sixteenth of the bar (the metre table shows stepTicks as barTicks /
    // 16). It is a float so off-grid positions such as 15.95 or 10/240 can be placed.
    float step;
    int32_t length = 1;
    int32_t velocity = 80;
};

// Makes one empty bar record for each bar 0..barCount-1, then appends each hit to the record of
// its bar. If a hit names a later bar, records are added up to it, but barCount is not raised.
// This is how the bar-past-the-clip case gets a record outside the clip.
LocalPattern patternOf (int32_t numerator, int32_t denominator, int32_t barCount, const std::vector<HitAt>& hits,
                        const std::vector<SectionRecord>& sections = {}, double bpm = 120.0)
{
    LocalPattern p;
    p.bpm = bpm;
    p.numerator = numerator;
    p.denominator = denominator;
    p.barCount = barCount;
    p.sections = sections;

    for (int32_t b = 0; b < barCount; ++b)
    {
        LegacyBarRecord record;
        record.bar = b;
        p.bars.push_back (record);
    }

    for (const auto& h : hits)
    {
        // Grows the list until index h.bar exists, numbering each new record by its position so
        // bar numbers stay consecutive.
        while (static_cast<int32_t> (p.bars.size()) <= h.bar)
        {
            LegacyBarRecord record;
            record.bar = static_cast<int32_t> (p.bars.size());
            p.bars.push_back (record);
        }
        // Hits are appended in the order given. The two snares-on-one-tick cases rely on this to
        // check that the louder one wins in either order.
        p.bars[(size_t)h.bar].hits.push_back ({h.instrument, h.step, h.length, h.velocity});
    }

    return p;
}

// Chains the three note stages in this order: notes from hits, then break regions, then the
// repair. NoteCases and GoldenFiles compare against the result.
LocalMidiNotes repaired (const LocalPattern& p)
{
    auto notes = hitsToNotes (p);
    applyBreakRegions (notes, p);
    sanitizeNotes (notes, p);
    return notes;
}

// Prints each note as "{pitch vVelocity start-end}". Lists are compared as this text, so a failed
// EXPECT_EQ shows both whole lists side by side.
std::string describe (const LocalMidiNotes& notes)
{
    std::ostringstream out;
    for (const auto& n : notes)
        out << "{" << n.pitch << " v" << n.velocity << " " << n.startTick << "-" << n.endTick << "} ";
    return out.str();
}

// Turns rendered bytes into a string so they compare directly with what contentOf reads from disk.
std::string fileText (const Bytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

/** The mido reading of a file with these notes, in the order written (no note-off had to
    be inserted). */
std::string midoReading (int tempo, const char* meter, const std::vector<std::tuple<int, bool, int, int>>& events)
{
    std::ostringstream out;
    // The header every file here carries: one track at 960 ticks a quarter, the tempo, then the
    // time signature with the trailing bytes 01 60, which the dump prints as "1 96".
    out << "type 1 tracks 1 division 960\n0 tempo " << tempo << "\n0 meter " << meter << " 1 96\n";
    int last = 0;
    for (const auto& [tick, on, pitch, velocity] : events)
    {
        // The writer uses status bytes 99 and 89, and the dump prints that channel as 10. A
        // note-off is written with velocity 0.
        out << tick << (on ? " note_on 10 " : " note_off 10 ") << pitch << ' ' << velocity << '\n';
        last = tick;
    }
    // The end-of-track event follows the last note with a delta of 0, so it carries the last
    // note's tick.
    out << last << " end\n";
    return out.str();
}

// Only the label and the bar range vary. Energy is fixed at 0.5 and index at 0 for every section
// made here.
SectionRecord section (const char* type, int32_t start, int32_t end)
{
    return {type, start, end, 0.5f, 0};
}
} // namespace

TEST (LocalMidiWriter, EmptyFourFourPatternByteForByte)
{
    // No bars at 120 BPM: one bar of kick, hat, snare, hat at velocity 90 on the quarters,
    // then the closed hat at velocity 42 over the last sixteenth, since the last note ends
    // at 3120 before the clip's 3840.
    const Bytes expected{
        0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, // MThd, 6
        0x00, 0x01, 0x00, 0x01, 0x03, 0xC0,             // format 1, one track, 960
        0x4D, 0x54, 0x72, 0x6B, 0x00, 0x00, 0x00, 0x44, // MTrk, 68 bytes
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // tempo 500,000 us
        0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60, // 4/4
        0x00, 0x99, 0x24, 0x5A,                         // 0: kick on
        0x81, 0x70, 0x89, 0x24, 0x00,                   // 240: kick off
        0x85, 0x50, 0x99, 0x2A, 0x5A,                   // 960: hat on
        0x81, 0x70, 0x89, 0x2A, 0x00,                   // 1200
        0x85, 0x50, 0x99, 0x26, 0x5A,                   // 1920: snare on
        0x81, 0x70, 0x89, 0x26, 0x00,                   // 2160
        0x85, 0x50, 0x99, 0x2A, 0x5A,                   // 2880: hat on
        0x81, 0x70, 0x89, 0x2A, 0x00,                   // 3120
        0x83, 0x60, 0x99, 0x2A, 0x2A,                   // 3600: end pad hat, velocity 42
        0x81, 0x70, 0x89, 0x2A, 0x00,                   // 3840
        0x00, 0xFF, 0x2F, 0x00,                         // end of track
    };

    // A pattern with zero bars still renders one 4/4 bar of 3840 ticks, as the expected bytes
    // show.
    const auto pattern = patternOf (4, 4, 0, {});
    // Delta times are variable-length. 81 70 is 1 * 128 + 112 = 240. 85 50 is 5 * 128 + 80 = 720,
    // from an off at 240 to the next on at 960. 83 60 is 480, from 3120 to the pad at 3600. The
    // length 0x44 counts the 68 bytes after the MTrk header.
    EXPECT_EQ (renderLocalMidiFile (pattern), expected);

    ScratchFolder scratch;
    const auto target = scratch.root.getChildFile ("empty.mid");
    // The same bytes must reach disk through writeLocalMidiFile, and mido must read them back note
    // for note.
    ASSERT_TRUE (writeLocalMidiFile (pattern, target));
    EXPECT_EQ (contentOf (scratch.path ("empty.mid")), fileText (expected));
    EXPECT_EQ (tambrelo::test::midoDumpOf (target), midoReading (500000, "4 4",
                                                                 {{0, true, 36, 90},
                                                                  {240, false, 36, 0},
                                                                  {960, true, 42, 90},
                                                                  {1200, false, 42, 0},
                                                                  {1920, true, 38, 90},
                                                                  {2160, false, 38, 0},
                                                                  {2880, true, 42, 90},
                                                                  {3120, false, 42, 0},
                                                                  {3600, true, 42, 42},
                                                                  {3840, false, 42, 0}}));
}

TEST (LocalMidiWriter, NoteCases)
{
    using Notes = LocalMidiNotes;

    // Each case names one rule. fromHits checks hitsToNotes alone; written checks the output of
    // repaired. At 960 ticks a quarter, a 4/4 step is 240 ticks and a bar 3840. For example, step
    // 15.95 starts at 15.95 * 240 = 3828, three steps end it at 4548, and the one-bar clip cuts it
    // to 3840.
    struct Case
    {
        const char* name;
        LocalPattern pattern;
        Notes fromHits; // hitsToNotes; not checked when empty
        Notes written;  // after the break regions and the repair
    };

    // Two adjacent breaks, bars 4-6 and 6-8, lie between a verse and a drop. The expected notes
    // treat them as one region 4-8, in which only bar 7, the last before the drop, keeps its
    // snares on steps 14 and 15.
    const std::vector<SectionRecord> regionSections{section ("verse", 0, 4), section ("break", 4, 6),
                                                    section ("break", 6, 8), section ("drop", 8, 12)};
    // The kicks at bars 3 and 8 lie outside the region and stay, at 3 * 3840 = 11520 and 8 * 3840
    // = 30720. Bar 7 starts at 26880, so its kept snares sit at 26880 + 14 * 240 = 30240 and
    // 30480. Its step-13 snare (30000) is removed like every note of bars 4-6.
    std::vector<HitAt> breakHits{{3, "kick", 0.0f}, {8, "kick", 0.0f}};
    for (int32_t bar = 4; bar < 8; ++bar)
        for (const auto step : {0.0f, 13.0f, 14.0f, 15.0f})
            breakHits.push_back ({bar, "snare", step});
    // A kick on step 15 of each break bar checks that only snares survive at the region's end: bar
    // 7's kick at 30480 is removed. The clip is 12 * 3840 = 46080 ticks, so the pad hat sits at
    // 45840.
    for (int32_t bar = 4; bar < 8; ++bar)
        breakHits.push_back ({bar, "kick", 15.0f});

    // Worked numbers for the cases below. A two-step kick at 0 ends at 480, past the next kick at
    // 240, so it is cut to 240 - 16 = 224. Kicks 10 ticks apart would give 10 - 16 < 0, so the
    // first keeps one tick. A step of -2 starts at 0. Lengths 0 and -1 become one step and 7
    // becomes three (1920 + 720 = 2640). Velocity 5 becomes 20 and 127 becomes 115. Where the last
    // note ends before the clip's end, a velocity-42 hat fills the final step.
    const Case cases[]{
        {"step 15.95 of three steps, cut at the end of a one-bar clip",
         patternOf (4, 4, 1, {{0, "snare", 15.95f, 3, 100}}),
         {{38, 100, 3828, 4548}},
         {{38, 100, 3828, 3840}}},
        {"two snares on one tick: the louder stays",
         patternOf (4, 4, 1, {{0, "snare", 4.0f, 1, 70}, {0, "snare", 4.0f, 1, 96}}),
         {},
         {{38, 96, 960, 1200}, {42, 42, 3600, 3840}}},
        {"the louder one first also wins",
         patternOf (4, 4, 1, {{0, "snare", 4.0f, 1, 96}, {0, "snare", 4.0f, 1, 70}}),
         {},
         {{38, 96, 960, 1200}, {42, 42, 3600, 3840}}},
        {"a kick of two steps cut 16 ticks before the next",
         patternOf (4, 4, 1, {{0, "kick", 0.0f, 2, 90}, {0, "kick", 1.0f, 1, 90}}),
         {{36, 90, 0, 480}, {36, 90, 240, 480}},
         {{36, 90, 0, 224}, {36, 90, 240, 480}, {42, 42, 3600, 3840}}},
        {"kicks 10 ticks apart: the first keeps one tick",
         patternOf (4, 4, 1, {{0, "kick", 0.0f, 1, 90}, {0, "kick", 10.0f / 240.0f, 1, 90}}),
         {{36, 90, 0, 240}, {36, 90, 10, 250}},
         {{36, 90, 0, 1}, {36, 90, 10, 250}, {42, 42, 3600, 3840}}},
        {"two breaks form one region 4-8 followed by a drop: snares from 30240 stay",
         patternOf (4, 4, 12, breakHits, regionSections),
         {},
         {{36, 80, 11520, 11760},
          {38, 80, 30240, 30480},
          {38, 80, 30480, 30720},
          {36, 80, 30720, 30960},
          {42, 42, 45840, 46080}}},
        {"a final break loses every note, its late snares included",
         patternOf (4, 4, 2, {{0, "kick", 0.0f}, {1, "kick", 0.0f}, {1, "snare", 14.0f}, {1, "snare", 15.0f}},
                    {section ("verse", 0, 1), section ("Break", 1, 2)}),
         {},
         {{36, 80, 0, 240}, {42, 42, 7440, 7680}}},
        {"lane names are trimmed and lower-cased; unknown ones are skipped",
         patternOf (4, 4, 1, {{0, " Kick", 0.0f}, {0, "CLOSED_HAT ", 2.0f}, {0, "cowbell", 4.0f}, {0, "", 6.0f}}),
         {{36, 80, 0, 240}, {42, 80, 480, 720}},
         {{36, 80, 0, 240}, {42, 80, 480, 720}, {42, 42, 3600, 3840}}},
        {"velocities held within 20..115, lengths within 1..3 steps, a negative step at the downbeat",
         patternOf (4, 4, 1, {{0, "ride", -2.0f, 0, 5}, {0, "crash", 8.0f, 7, 127}, {0, "tom_1", 12.0f, -1, 20}}),
         {{51, 20, 0, 240}, {49, 115, 1920, 2640}, {45, 20, 2880, 3120}},
         {{51, 20, 0, 240}, {49, 115, 1920, 2640}, {45, 20, 2880, 3120}, {42, 42, 3600, 3840}}},
        {"a hit in a bar past the clip is dropped; an empty list gets the one-bar figure",
         patternOf (4, 4, 1, {{1, "kick", 0.0f}}),
         {{36, 80, 3840, 4080}},
         {{36, 90, 0, 240}, {42, 90, 960, 1200}, {38, 90, 1920, 2160}, {42, 90, 2880, 3120}, {42, 42, 3600, 3840}}},
        {"a last note that reaches the clip's end needs no pad",
         patternOf (4, 4, 1, {{0, "kick", 0.0f}, {0, "open_hat", 14.0f, 2}}),
         {},
         {{36, 80, 0, 240}, {46, 80, 3360, 3840}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Cases that leave fromHits empty check only the repaired notes.
        if (!c.fromHits.empty())
        {
            EXPECT_EQ (describe (hitsToNotes (c.pattern)), describe (c.fromHits));
        }

        // In the bar-past-the-clip case, hitsToNotes places the kick at 3840-4080, but the written
        // list loses it. Left empty, the list takes the same one-bar figure as the empty-pattern
        // file, at velocity 90 on the quarters.
        EXPECT_EQ (describe (repaired (c.pattern)), describe (c.written));
    }
}

TEST (LocalMidiWriter, LaneNotesAndMetres)
{
    // Names are trimmed (spaces and tabs) and lower-cased before lookup. "hat", "closed hat" with
    // a space instead of an underscore, and the empty name all give -1.
    const std::pair<const char*, int32_t> lanes[]{
        {"kick", 36},  {"snare", 38},    {"closed_hat", 42}, {"open_hat", 46},   {"crash", 49},
        {"ride", 51},  {"tom_1", 45},    {"tom_2", 50},      {"perc_1", 39},     {"perc_2", 54},
        {" Kick", 36}, {"\tTOM_2 ", 50}, {"hat", -1},        {"closed hat", -1}, {"", -1},
    };
    for (const auto& [name, note] : lanes)
        EXPECT_EQ (gmNoteForInstrument (name), note) << '"' << name << '"';

    struct Metre
    {
        int32_t numerator, denominator, barCount;
        // The expected values of barTicks, stepTicks and totalTicks.
        int32_t bar, step, total;
        Bytes timeSignature; // the event's bytes after FF 58 04
    };

    // 4/4 gives 4 * 960 = 3840 a bar. 6/8 gives 6 * 480 = 2880. 5/6 gives 5 * 3840 / 6 = 3200,
    // while its signature writes exponent 3. 7/8 with zero bars still totals one bar. 0/0 gives a
    // 3840-tick bar but writes numerator 1 and exponent 0. 1/64 gives 3840 / 64 = 60 and a step of
    // 3, below 60 / 16 = 3.75.
    const Metre metres[]{
        {4, 4, 2, 3840, 240, 7680, {0x04, 0x02, 0x01, 0x60}}, {3, 4, 1, 2880, 180, 2880, {0x03, 0x02, 0x01, 0x60}},
        {6, 8, 3, 2880, 180, 8640, {0x06, 0x03, 0x01, 0x60}}, {7, 8, 0, 3360, 210, 3360, {0x07, 0x03, 0x01, 0x60}},
        {5, 6, 1, 3200, 200, 3200, {0x05, 0x03, 0x01, 0x60}}, // 2^3 is the first power of two from 6
        {0, 0, 1, 3840, 240, 3840, {0x01, 0x00, 0x01, 0x60}}, {1, 64, 1, 60, 3, 60, {0x01, 0x06, 0x01, 0x60}},
    };

    for (const auto& m : metres)
    {
        SCOPED_TRACE (testing::Message() << m.numerator << "/" << m.denominator << " x " << m.barCount);
        const auto p = patternOf (m.numerator, m.denominator, m.barCount, {});
        EXPECT_EQ (barTicks (p), m.bar);
        EXPECT_EQ (stepTicks (p), m.step);
        EXPECT_EQ (totalTicks (p), m.total);

        const auto bytes = renderLocalMidiFile (p);
        // The length check keeps the slices below inside the buffer.
        ASSERT_GE (bytes.size(), 37u);
        // The time signature starts at byte 29: 14 bytes of MThd, 8 of the track header and the
        // 7-byte tempo event.
        EXPECT_EQ (Bytes (bytes.begin() + 29, bytes.begin() + 33), (Bytes{0x00, 0xFF, 0x58, 0x04}));
        EXPECT_EQ (Bytes (bytes.begin() + 33, bytes.begin() + 37), m.timeSignature);
    }
}

TEST (LocalMidiWriter, TempoEvent)
{
    struct Case
    {
        double bpm;
        Bytes bytes; // after 00 FF 51 03
    };

    // 60,000,000 / 124.5 = 481,927.7 is written as 481,928, which is 0x075A88. A BPM of 1e12 would
    // give well under one microsecond, so the floor of 1 applies. NaN gives the same bytes as 0.5
    // BPM.
    const Case cases[]{
        {120.0, {0x07, 0xA1, 0x20}}, // 500,000
        {124.5, {0x07, 0x5A, 0x88}}, // 481,927.7 rounds up
        {0.5, {0x93, 0x87, 0x00}},   // as at 1 BPM: 60,000,000 in its low 24 bits
        {1e12, {0x00, 0x00, 0x01}},  // at least one microsecond
        {std::nan (""), {0x93, 0x87, 0x00}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        const auto bytes = renderLocalMidiFile (patternOf (4, 4, 1, {}, {}, c.bpm));
        ASSERT_GE (bytes.size(), 29u);
        // The tempo event starts at byte 22, right after the 14-byte file header and the 8-byte
        // track header.
        EXPECT_EQ (Bytes (bytes.begin() + 22, bytes.begin() + 26), (Bytes{0x00, 0xFF, 0x51, 0x03}));
        EXPECT_EQ (Bytes (bytes.begin() + 26, bytes.begin() + 29), c.bytes);
    }
}

// Builds each golden pattern exactly as tabled: bars as listed, with no padding to barCount as
// patternOf does. It then checks the repaired notes, the rendered bytes, the bytes on disk and
// mido's reading. Every case writes golden.mid again, replacing the previous case's file.
TEST (LocalMidiWriter, GoldenFiles)
{
    ScratchFolder scratch;

    for (const auto& g : localmidigoldens::cases)
    {
        SCOPED_TRACE (g.name);
        LocalPattern p;
        p.bpm = g.bpm;
        p.numerator = g.numerator;
        p.denominator = g.denominator;
        p.barCount = g.barCount;
        for (const auto& s : g.sections)
            p.sections.push_back (section (s.label, s.start, s.end));
        for (const auto& b : g.bars)
        {
            LegacyBarRecord record;
            record.bar = b.bar;
            for (const auto& h : b.hits)
                record.hits.push_back ({h.instrument, h.step, h.length, h.velocity});
            p.bars.push_back (record);
        }

        LocalMidiNotes expectedNotes;
        for (const auto& n : g.notes)
            expectedNotes.push_back ({n.pitch, n.velocity, n.startTick, n.endTick});
        EXPECT_EQ (describe (repaired (p)), describe (expectedNotes));
        EXPECT_EQ (renderLocalMidiFile (p), g.bytes);

        const auto target = scratch.root.getChildFile ("golden.mid");
        ASSERT_TRUE (writeLocalMidiFile (p, target));
        EXPECT_EQ (contentOf (scratch.path ("golden.mid")), fileText (g.bytes));
        EXPECT_EQ (tambrelo::test::midoDumpOf (target), g.midoDump);
    }
}

TEST (LocalMidiWriter, FailedWritesLeaveThePreviousFile)
{
    ScratchFolder scratch;
    const auto pattern = patternOf (4, 4, 0, {});
    const auto expected = fileText (renderLocalMidiFile (pattern));

    // Each target from unopenableTargets is a path the writer cannot write, paired with a witness
    // file. A failed write must return false and leave the witness holding witnessContent.
    for (const auto& target : unopenableTargets (scratch))
    {
        // A read-only file in a writable folder is replaced like any other.
        if (target.path == target.witness && target.name == std::string ("a read-only file"))
            continue;

        SCOPED_TRACE (target.name);
        EXPECT_FALSE (writeLocalMidiFile (pattern, juce::File (target.path.string())));
        EXPECT_EQ (contentOf (target.witness), witnessContent);
    }

    // A longer file at the target is replaced whole; nothing is left beside it.
    const auto target = scratch.root.getChildFile ("kept.mid");
    // 4096 bytes is longer than the rendered file. Comparing the whole content shows no tail of
    // the old file survives.
    putFile (scratch.path ("kept.mid"), std::string (4096, 'x'));
    ASSERT_TRUE (writeLocalMidiFile (pattern, target));
    EXPECT_EQ (contentOf (scratch.path ("kept.mid")), expected);
    // The write goes through kept.mid.partial, which must be gone after success.
    EXPECT_FALSE (std::filesystem::exists (scratch.path ("kept.mid.partial")));

    // The file beside the target cannot be made: the published one stays as it was.
    std::filesystem::create_directory (scratch.path ("kept.mid.partial"));
    // A directory already occupies the .partial name, so the write fails. The 3/4 pattern renders
    // different bytes, so an overwrite would show in the comparison below.
    EXPECT_FALSE (writeLocalMidiFile (patternOf (3, 4, 0, {}), target));
    EXPECT_EQ (contentOf (scratch.path ("kept.mid")), expected);

    // Nor is a clip longer than a file's delta times can hold written at all.
    const auto huge = patternOf (1'000'000, 1, 0, {});
    auto tooLong = huge;
    // 65536 bars at the int32 maximum per bar cannot fit in the file's delta times.
    // renderLocalMidiFile returns no bytes, and writeLocalMidiFile refuses without touching
    // kept.mid.
    tooLong.barCount = 65536;
    EXPECT_TRUE (renderLocalMidiFile (tooLong).empty());
    EXPECT_FALSE (writeLocalMidiFile (tooLong, target));
    EXPECT_EQ (contentOf (scratch.path ("kept.mid")), expected);
    // 1,000,000 whole-note beats of 3840 ticks would be 3.84e9, past int32. barTicks holds the
    // value at the int32 maximum instead.
    EXPECT_EQ (barTicks (huge), std::numeric_limits<int32_t>::max());
}
