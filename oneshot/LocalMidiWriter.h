#pragma once

#include "oneshot/PatternRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** The one-shot job's Standard MIDI File: format 1, one track, 960 ticks per quarter note,
    one tempo and one time-signature event, General MIDI drums on channel 10. Break passages
    are silenced and the note list is repaired before it is written. Throws nothing of its
    own; the one-shot job's thread. */
namespace quellmarks::live::oneshot
{

struct LocalMidiNote
{
    int32_t pitch = 0; // General MIDI drum note
    int32_t velocity = 0;
    int32_t startTick = 0;
    int32_t endTick = 0; // exclusive

    friend bool operator== (const LocalMidiNote&, const LocalMidiNote&) = default;
};

using LocalMidiNotes = std::vector<LocalMidiNote>;

/** The note of a lane name (trimmed, lower case), or -1 for a name without one. */
int32_t gmNoteForInstrument (const juce::String& lane);

/** 20..115. */
int32_t clampNoteVelocity (int32_t velocity);

/** One bar: max (numerator, 1) x 3840 / max (denominator, 1) ticks. */
int32_t barTicks (const LocalPattern& pattern);

/** A sixteenth of the bar, whatever the metre; at least 1. */
int32_t stepTicks (const LocalPattern& pattern);

/** The clip: barTicks x max (barCount, 1); a pattern without bars still gets one bar. */
int32_t totalTicks (const LocalPattern& pattern);

/** Every hit of every bar, in list order, as a note; hits of unknown lanes are skipped. */
LocalMidiNotes hitsToNotes (const LocalPattern& pattern);

/** Removes the notes inside break regions, except late snares that lead into a following
    section. The order of the others is kept. */
void applyBreakRegions (LocalMidiNotes& notes, const LocalPattern& pattern);

/** Drops and clamps notes to the clip, fills an empty list with one bar of kick, hat, snare
    and hat, sorts, resolves overlapping notes of one pitch and pads the clip's end. */
void sanitizeNotes (LocalMidiNotes& notes, const LocalPattern& pattern);

/** The whole file, in memory: the notes of hitsToNotes, applyBreakRegions and
    sanitizeNotes. Empty when the clip is longer than a file's delta times can say. */
std::vector<uint8_t> renderLocalMidiFile (const LocalPattern& pattern);

/** Writes the file beside the target and renames it over the target once every byte is
    written and the stream closed cleanly, so a failure leaves a previous file there as it
    was. True when the target now holds the whole file. */
bool writeLocalMidiFile (const LocalPattern& pattern, const juce::File& target);

} // namespace quellmarks::live::oneshot
