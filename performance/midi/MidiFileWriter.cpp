/*
 * Renders a drum performance as a single-track standard MIDI file at 960 ticks per quarter note.
 * buildMidiFile first requires the event contract. It turns each event into a note-on and a
 * note-off on channel 10 and records each one's rounding error against the exact time. It sorts
 * the notes into file order and builds a track with tempo and 4/4 time-signature meta events. The
 * track is wrapped in a format-0 header. writeMidiFile renders the file the same way, then writes
 * its bytes through OutputFile and returns the rendering.
 */
#include "MidiFileWriter.h"

#include "performance/OutputFile.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace quellmarks::live
{

namespace
{
constexpr uint32_t maxVariableLength = 0x0FFFFFFF;
// Status bytes carry the channel in the low nibble, so 0x9 and 0x8 with channel index 9 address
// channel 10, the General MIDI drum channel.
constexpr uint8_t noteOnChannel10 = 0x99;
constexpr uint8_t noteOffChannel10 = 0x89;

void appendText (std::vector<uint8_t>& bytes, const char (&text)[5])
{
    // Only the four characters are copied, not the string's terminating NUL.
    bytes.insert (bytes.end(), text, text + 4);
}

int64_t quantizationErrorOf (int64_t t, uint32_t tick)
{
    // The exact tick is t × 960 / 1e6; scaling both sides by 1e6 keeps the difference integral.
    // For example, t = 1000 micro-QN lies 0.96 ticks in; on tick 1 the error is 1e6 − 960000 =
    // 40000.
    return int64_t{tick} * 1'000'000 - t * 960;
}

/** At one tick every note-off before every note-on, then lower notes, then lower ids. */
bool fileOrder (const MidiNoteEvent& a, const MidiNoteEvent& b)
{
    // on is 0 for offs, so an off sorts before an on at the same tick and pitch. A note can then
    // end and restart on one tick.
    return std::tie (a.tick, a.on, a.pitch, a.id) < std::tie (b.tick, b.on, b.pitch, b.id);
}

std::vector<uint8_t> buildTrack (uint32_t milliBpm, const std::vector<MidiNoteEvent>& notes, uint32_t endTick)
{
    std::vector<uint8_t> track;

    track.insert (track.end(), {0x00, 0xFF, 0x51, 0x03});
    appendBigEndian (track, tempoMicrosPerQuarter (milliBpm), 3);

    // 4/4, 24 MIDI clocks per click, 8 thirty-second notes per quarter note.
    track.insert (track.end(), {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});

    uint32_t previous = 0;
    for (const auto& note : notes)
    {
        // Every note carries its own status byte: no running status.
        appendVariableLength (track, note.tick - previous);
        track.push_back (note.on != 0 ? noteOnChannel10 : noteOffChannel10);
        track.push_back (note.pitch);
        // Note-offs are written with velocity 0.
        track.push_back (note.on != 0 ? note.velocity : 0);
        previous = note.tick;
    }

    appendVariableLength (track, endTick - previous);
    track.insert (track.end(), {0xFF, 0x2F, 0x00});
    return track;
}
} // namespace

void appendVariableLength (std::vector<uint8_t>& bytes, uint32_t value)
{
    // A variable-length quantity holds at most four 7-bit groups, which is 28 bits.
    if (value > maxVariableLength)
        throw std::invalid_argument ("MIDI delta exceeds VLQ range");

    uint8_t groups[4];
    int count = 0;
    // Groups are collected low first and written high first, with the top bit set on all but the
    // last. For example, 200 becomes 0x81 0x48.
    do
    {
        groups[count++] = static_cast<uint8_t> (value & 0x7F);
        value >>= 7;
    } while (value != 0);

    while (count > 1)
        bytes.push_back (static_cast<uint8_t> (groups[--count] | 0x80));
    bytes.push_back (groups[0]);
}

void appendBigEndian (std::vector<uint8_t>& bytes, uint64_t value, int byteCount)
{
    // Most significant byte first; only the low byteCount bytes of the value are written.
    for (int shift = 8 * (byteCount - 1); shift >= 0; shift -= 8)
        bytes.push_back (static_cast<uint8_t> (value >> shift));
}

RenderedMidi buildMidiFile (const DrumPerformance& performance, const PerformanceContractOptions& options)
{
    requirePerformanceContract (performance, options);

    RenderedMidi rendered;
    rendered.endTick = microQnToTicks (performance.musicalEnd);
    // Every event yields exactly one note-on and one note-off.
    rendered.notes.reserve (performance.events.size() * 2);
    rendered.quantizationErrors.reserve (performance.events.size());

    for (const auto& e : performance.events)
    {
        const auto pitch = static_cast<uint8_t> (gmDrumNote (e.instrument, e.articulation));
        const auto onTick = microQnToTicks (e.onset);
        const auto offTime = e.onset + e.duration;
        const auto offTick = microQnToTicks (offTime);

        rendered.notes.push_back ({onTick, pitch, e.velocity, 1, e.id});
        rendered.notes.push_back ({offTick, pitch, 0, 0, e.id});
        rendered.quantizationErrors.push_back (
            {e.id, quantizationErrorOf (e.onset, onTick), quantizationErrorOf (offTime, offTick)});
    }

    std::sort (rendered.notes.begin(), rendered.notes.end(), fileOrder);
    // Stable on id, so events sharing an id keep their performance order.
    std::stable_sort (rendered.quantizationErrors.begin(), rendered.quantizationErrors.end(),
                      [] (const QuantizationError& a, const QuantizationError& b) { return a.id < b.id; });

    const auto track = buildTrack (performance.request.bpm, rendered.notes, rendered.endTick);
    // The track chunk's length field holds only four bytes.
    if (track.size() > 0xFFFFFFFFull)
        throw std::invalid_argument ("MIDI track exceeds 32-bit chunk length");

    auto& bytes = rendered.bytes;
    // 14 header bytes plus 8 bytes of track chunk header.
    bytes.reserve (22 + track.size());
    appendText (bytes, "MThd");
    appendBigEndian (bytes, 6, 4);
    appendBigEndian (bytes, 0, 2); // format 0
    appendBigEndian (bytes, 1, 2); // one track
    // The division field: 960 ticks per quarter note, the rate quantizationErrorOf measures
    // against.
    appendBigEndian (bytes, 960, 2);
    appendText (bytes, "MTrk");
    appendBigEndian (bytes, track.size(), 4);
    bytes.insert (bytes.end(), track.begin(), track.end());
    return rendered;
}

RenderedMidi writeMidiFile (const DrumPerformance& performance, const std::filesystem::path& path,
                            const PerformanceContractOptions& options)
{
    auto rendered = buildMidiFile (performance, options);

    OutputFile file (path);
    if (!file.opened())
        throw std::runtime_error ("Cannot open MIDI output");

    file.stream().write (reinterpret_cast<const char*> (rendered.bytes.data()),
                         static_cast<std::streamsize> (rendered.bytes.size()));

    // A failure to finish is reported separately from a failure to open, so the two cases can be
    // told apart.
    if (!file.finish())
        throw std::runtime_error ("Cannot write MIDI output");

    return rendered;
}

} // namespace quellmarks::live
