// The Standard MIDI File writer: the byte layout, the note order, the quantisation errors,
// the refusals and the file store. The golden performance and its bytes come from
// tests/performance/midi/golden/make_midi_goldens.py (an independent reference written
// from the file layout); regenerate MidiGoldens.h with the command at the top of that
// script. The file is also read back by Python's mido (/usr/bin/python3, python3-mido).

#include "performance/midi/MidiFileWriter.h"
#include "performance/midi/golden/MidiGoldens.h"

#include "analysis/Refusal.h"
#include "performance/ContractFixture.h"
#include "performance/OutputFile.h"
#include "performance/OutputTargets.h"
#include "support/MidoDump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::refusalOf;

namespace
{
using Bytes = std::vector<uint8_t>;

// Builds one empty bar of 4,000,000 micro-QN. At 960 ticks per quarter note it ends at tick 3,840,
// which is the end the byte tests expect.
DrumPerformance emptyBar()
{
    DrumPerformance p;
    p.request = test::contractRequest();
    p.musicalEnd = 4'000'000;
    return p;
}

// Rebuilds the golden performance from MidiGoldens.h with the golden tempo and end, copying the
// figure fields of each event as well.
DrumPerformance goldenPerformance()
{
    DrumPerformance p;
    p.request = test::contractRequest();
    p.request.bpm = midigoldens::milliBpm;
    p.musicalEnd = midigoldens::end;

    for (const auto& g : midigoldens::events)
    {
        auto e = test::drumHit (g.id, g.instrument, g.articulation, g.onset, g.duration, g.velocity);
        e.figure = g.figure;
        e.figureId = g.figureId;
        p.events.push_back (e);
    }
    return p;
}

/** The message of the std::runtime_error the action throws, or "written". */
std::string writeFailureOf (const std::function<void()>& action)
{
    // Only std::runtime_error is caught. Any other exception thrown by the action escapes to the
    // test.
    try
    {
        action();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "written";
}

// Turns file text read back as chars into bytes, so it can be compared with the rendered bytes.
Bytes bytesOf (const std::string& text)
{
    return {text.begin(), text.end()};
}

} // namespace

TEST (MidiFileWriter, EmptyAndOneSnareFilesByteForByte)
{
    const Bytes header{0x4D, 0x54, 0x68, 0x64, 0x00, 0x00, 0x00, 0x06, 0x00,
                       0x00, 0x00, 0x01, 0x03, 0xC0, 0x4D, 0x54, 0x72, 0x6B};
    const Bytes metaEvents{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};

    {
        SCOPED_TRACE ("no events");
        auto expected = header;
        expected.insert (expected.end(), {0x00, 0x00, 0x00, 0x14});
        expected.insert (expected.end(), metaEvents.begin(), metaEvents.end());
        expected.insert (expected.end(), {0x9E, 0x00, 0xFF, 0x2F, 0x00}); // 3,840 ticks to the end

        const auto rendered = buildMidiFile (emptyBar(), contractOptions);
        // The 18 header bytes, 4 length bytes, 15 meta-event bytes and 5 end bytes make 42. The
        // length field counts only the 20 track bytes after it.
        EXPECT_EQ (rendered.bytes.size(), 42u);
        EXPECT_EQ (rendered.bytes, expected);
        EXPECT_TRUE (rendered.notes.empty());
        EXPECT_TRUE (rendered.quantizationErrors.empty());
        EXPECT_EQ (rendered.endTick, 3'840u);
    }
    {
        SCOPED_TRACE ("one snare");
        auto performance = emptyBar();
        // Instrument 1, articulation 0, onset 0, a 250,000 gate and velocity 100. The gate spans
        // 240 ticks, so 3,600 ticks remain from the note off to the end.
        performance.events.push_back (test::drumHit (1, 1, 0, 0, 250'000, 100));

        auto expected = header;
        expected.insert (expected.end(), {0x00, 0x00, 0x00, 0x1D});
        expected.insert (expected.end(), metaEvents.begin(), metaEvents.end());
        expected.insert (expected.end(), {0x00, 0x99, 0x26, 0x64});       // on at tick 0
        expected.insert (expected.end(), {0x81, 0x70, 0x89, 0x26, 0x00}); // off at tick 240
        expected.insert (expected.end(), {0x9C, 0x10, 0xFF, 0x2F, 0x00}); // 3,600 ticks to the end

        const auto rendered = buildMidiFile (performance, contractOptions);
        // The note on adds 4 bytes and the note off adds 5, which takes the track length to 29 and
        // the file to 51.
        EXPECT_EQ (rendered.bytes.size(), 51u);
        EXPECT_EQ (rendered.bytes, expected);
        // Each note record holds the tick, pitch, velocity, whether it is a note on, and the event
        // id. The note off carries velocity 0.
        EXPECT_EQ (rendered.notes, (std::vector<MidiNoteEvent>{{0, 38, 100, 1, 1}, {240, 38, 0, 0, 1}}));
    }
}

TEST (MidiFileWriter, GoldenPerformance)
{
    const auto performance = goldenPerformance();
    // The golden must pass the contract first, so that a byte mismatch cannot come from a refused
    // performance.
    ASSERT_EQ (validatePerformance (performance, contractOptions), std::vector<std::string>{});

    const auto rendered = buildMidiFile (performance, contractOptions);

    EXPECT_EQ (rendered.bytes, Bytes (std::begin (midigoldens::file), std::end (midigoldens::file)));
    EXPECT_EQ (rendered.endTick, midigoldens::endTick);

    std::vector<MidiNoteEvent> notes;
    for (const auto& n : midigoldens::notes)
        notes.push_back ({n.tick, n.pitch, n.velocity, n.on, n.id});
    EXPECT_EQ (rendered.notes, notes);

    std::vector<QuantizationError> errors;
    for (const auto& e : midigoldens::errors)
        errors.push_back ({e.id, e.on, e.off});
    EXPECT_EQ (rendered.quantizationErrors, errors);

    // Articulations without a note of their own leave no trace in the file.
    auto merged = performance;
    for (auto& e : merged.events)
    {
        if (e.instrument == 1 && e.articulation == 1)
            e.articulation = 0;
        if (e.instrument == 2 && e.articulation == 6)
            e.articulation = 5;
        if (e.instrument == 2 && e.articulation == 4)
            e.articulation = 3;
    }
    // Fails if no event had one of these articulations, because then the byte comparison below
    // would prove nothing.
    ASSERT_NE (merged.events, performance.events);
    EXPECT_EQ (buildMidiFile (merged, contractOptions).bytes, rendered.bytes);
}

TEST (MidiFileWriter, QuantisationErrors)
{
    struct Case
    {
        int64_t onset;
        int64_t duration;
        int64_t onError;
        int64_t offError;
    };
    // q x 1,000,000 - t x 960 at the onset and at the end of the gate.
    const Case cases[]{
        {1, 1'000'000, -960, -960},           // tick 0; the end at tick 960
        {521, 1'000'000, 499'840, 499'840},   // tick 1
        {1'041'666, 125'000, 640, 640},       // 999.99936 ticks
        {1'000'000, 520'833, 0, 320},         // the end at 1,459.99968 ticks
        {500'520, 3'125, -499'200, -499'200}, // 480.4992 ticks, rounded down
    };

    // Errors are in millionths of a tick. Onset 521 times 960 is 500,160, just over half a tick,
    // so it rounds to tick 1 and the error is 1,000,000 - 500,160 = 499,840. Onset 500,520 gives
    // 480,499,200, just under half a tick, so it rounds to tick 480 and the error is -499,200.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.onset);
        auto performance = emptyBar();
        performance.events.push_back (test::drumHit (7, 0, 0, c.onset, c.duration));

        const auto rendered = buildMidiFile (performance, contractOptions);
        // A single event yields exactly one error record, which holds its id with the onset error
        // and the gate-end error.
        ASSERT_EQ (rendered.quantizationErrors.size(), 1u);
        EXPECT_EQ (rendered.quantizationErrors[0], (QuantizationError{7, c.onError, c.offError}));
    }
}

TEST (MidiFileWriter, VariableLengthQuantities)
{
    struct Case
    {
        uint32_t value;
        Bytes bytes;
    };
    const Case cases[]{
        {0, {0x00}},
        {0x7F, {0x7F}},
        {128, {0x81, 0x00}},
        {3'840, {0x9E, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x1FFFFF, {0xFF, 0xFF, 0x7F}},
        {0x200000, {0x81, 0x80, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
    };

    // Each value is written after a sentinel byte, which shows the encoder only appends. It uses
    // seven bits per byte, most significant group first, with the high bit set on every byte but
    // the last, so 128 becomes 0x81 0x00.
    for (const auto& c : cases)
    {
        Bytes bytes{0xAA};
        appendVariableLength (bytes, c.value);
        auto expected = c.bytes;
        expected.insert (expected.begin(), 0xAA);
        EXPECT_EQ (bytes, expected) << c.value;
    }

    // 0x0FFFFFFF is the largest value that fits in four bytes. Beyond it the writer refuses and
    // leaves the buffer empty.
    for (const auto value : {0x10000000u, 0xFFFFFFFFu})
    {
        Bytes bytes;
        EXPECT_EQ (refusalOf ([&] { appendVariableLength (bytes, value); }), "MIDI delta exceeds VLQ range");
        EXPECT_TRUE (bytes.empty());
    }

    Bytes bytes;
    // appendBigEndian writes only the lowest count bytes of the value, most significant first.
    // Here that is the three lowest bytes of the constant and then 960 as two bytes.
    appendBigEndian (bytes, 0x0123456789ABCDEFull, 3);
    appendBigEndian (bytes, 960, 2);
    EXPECT_EQ (bytes, (Bytes{0xAB, 0xCD, 0xEF, 0x03, 0xC0}));
}

TEST (MidiFileWriter, ReadBackByMido)
{
    test::ScratchFolder scratch;
    const auto midi = scratch.path ("golden.mid");

    const auto rendered = writeMidiFile (goldenPerformance(), midi, contractOptions);
    // The bytes on disk must equal the rendered ones before the mido dump is compared.
    ASSERT_EQ (test::contentOf (midi), std::string (rendered.bytes.begin(), rendered.bytes.end()));

    // The expected dump holds the format line, the tempo and meter at tick 0, every golden note on
    // channel 10 in golden order, and then the end at the golden end tick.
    std::ostringstream expected;
    expected << "type 0 tracks 1 division 960\n";
    expected << "0 tempo 451128\n";
    expected << "0 meter 4 4 24 8\n";
    for (const auto& n : midigoldens::notes)
        expected << n.tick << (n.on ? " note_on 10 " : " note_off 10 ") << int{n.pitch} << ' ' << int{n.velocity}
                 << '\n';
    expected << midigoldens::endTick << " end\n";

    EXPECT_EQ (tambrelo::test::midoDumpOf (midi), expected.str());
}

TEST (MidiFileWriter, ContractFailureRendersAndWritesNothing)
{
    test::ScratchFolder scratch;
    const auto existing = scratch.path ("existing.mid");
    const auto absent = scratch.path ("absent.mid");
    test::putFile (existing, test::witnessContent);

    auto performance = emptyBar();
    performance.events.push_back (test::drumHit (1, 1, 0, 0));
    performance.events.push_back (test::drumHit (2, 4, 0, 0));
    // This third hit's velocity of 0 lies outside 1..127, so building the file is refused.
    performance.events.push_back (test::drumHit (3, 5, 0, 0, 50'000, 0));

    EXPECT_EQ (refusalOf ([&] { buildMidiFile (performance, contractOptions); }), "Velocity outside 1..127");

    // Writing refuses with the same message whether or not the target exists. The existing file
    // keeps its content, and the absent one is never created.
    for (const auto& path : {existing, absent})
        EXPECT_EQ (refusalOf ([&] { writeMidiFile (performance, path, contractOptions); }), "Velocity outside 1..127");

    EXPECT_EQ (test::contentOf (existing), test::witnessContent);
    EXPECT_FALSE (std::filesystem::exists (absent));
}

TEST (MidiFileWriter, WritesTruncatingThroughUtf8Paths)
{
    test::ScratchFolder scratch;
    // The folder and file names hold non-ASCII UTF-8 characters, which the write reaches through
    // toStreamPath.
    const auto folder = scratch.root.getChildFile (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f"
                                                                           "e \xe6\x9b\xb2"));
    ASSERT_TRUE (folder.createDirectory());
    const auto midiFile = folder.getChildFile (juce::CharPointer_UTF8 ("d\xc3\xa9j\xc3\xa0.mid"));

    const auto path = toStreamPath (midiFile);
    // The prior file is 1000 bytes, so the size below can be the 42 bytes of an empty bar only if
    // the write truncates the file rather than overwriting it in place.
    test::putFile (path, std::string (1000, 'x')); // longer than the file that replaces it

    const auto rendered = writeMidiFile (emptyBar(), path, contractOptions);

    ASSERT_TRUE (midiFile.existsAsFile());
    EXPECT_EQ (midiFile.getSize(), 42);
    EXPECT_EQ (bytesOf (test::contentOf (path)), rendered.bytes);
}

TEST (MidiFileWriter, UnopenableTargetsAndFullDisk)
{
    test::ScratchFolder scratch;

    // Each open failure surfaces as a std::runtime_error with this message and leaves the target's
    // witness file unchanged.
    for (const auto& target : test::unopenableTargets (scratch))
    {
        SCOPED_TRACE (target.name);
        EXPECT_EQ (writeFailureOf ([&] { writeMidiFile (emptyBar(), target.path, contractOptions); }),
                   "Cannot open MIDI output");
        EXPECT_EQ (test::contentOf (target.witness), test::witnessContent);
    }

    // The full-disk case needs /dev/full and is skipped where it does not exist.
    if (!std::filesystem::exists (test::fullDisk))
        GTEST_SKIP() << "no /dev/full";

    // 42 bytes stay in the stream's buffer until it is closed.
    EXPECT_EQ (writeFailureOf ([] { writeMidiFile (emptyBar(), test::fullDisk, contractOptions); }),
               "Cannot write MIDI output");
}
