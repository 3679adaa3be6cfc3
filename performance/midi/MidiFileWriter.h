#pragma once

#include "performance/DrumPerformance.h"
#include "performance/EventContract.h"

#include <cstdint>
#include <filesystem>
#include <vector>

/** The Standard MIDI File of a performance that passes the event contract: format 0, one
    track, 960 ticks per quarter note, General MIDI drums on channel 10. Reads only the
    request head, the end and the events. The worker's thread. */
namespace quellmarks::live
{

/** One note-on or note-off as written. */
struct MidiNoteEvent
{
    uint32_t tick = 0;
    uint8_t pitch = 0;
    uint8_t velocity = 0; // 0 on a note-off
    uint8_t on = 0;       // 1 note-on, 0 note-off
    uint64_t id = 0;      // the event's stable id

    friend bool operator== (const MidiNoteEvent&, const MidiNoteEvent&) = default;
};

/** How far the 960-PPQ grid moved an event, in millionths of a tick: q x 1,000,000 - t x 960,
    positive when the note was moved later. */
struct QuantizationError
{
    uint64_t id = 0;
    int64_t onErrorNumerator = 0;  // at the onset
    int64_t offErrorNumerator = 0; // at onset + duration

    friend bool operator== (const QuantizationError&, const QuantizationError&) = default;
};

struct RenderedMidi
{
    std::vector<uint8_t> bytes;                        // the whole file
    std::vector<MidiNoteEvent> notes;                  // in file order
    std::vector<QuantizationError> quantizationErrors; // one per event, ascending by id
    uint32_t endTick = 0;
};

/** 7-bit groups, most significant first, the top bit set on all but the last. Throws
    std::invalid_argument "MIDI delta exceeds VLQ range" above 0x0FFFFFFF. */
void appendVariableLength (std::vector<uint8_t>& bytes, uint32_t value);

/** The low byteCount bytes of value, most significant first. */
void appendBigEndian (std::vector<uint8_t>& bytes, uint64_t value, int byteCount);

/** Renders in memory. Throws std::invalid_argument with the first contract violation, and
    renders nothing, when the performance fails the contract. */
RenderedMidi buildMidiFile (const DrumPerformance& performance, const PerformanceContractOptions& options);

/** buildMidiFile, then the bytes at the path. A performance that fails the contract leaves
    an existing file untouched. Throws std::runtime_error "Cannot open MIDI output" or
    "Cannot write MIDI output"; a failed write leaves the file truncated or partly written. */
RenderedMidi writeMidiFile (const DrumPerformance& performance, const std::filesystem::path& path,
                            const PerformanceContractOptions& options);

} // namespace quellmarks::live
