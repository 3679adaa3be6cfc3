#pragma once

// An independent reader for the MIDI files the tests write: Python's mido through Debian's
// /usr/bin/python3 (python3-mido), not the first python3 on PATH.

#include <juce_core/juce_core.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tambrelo::test
{

/** Prints the file's head, then every message with its absolute tick. */
inline constexpr const char* midoDumpScript = R"(import sys
import mido

f = mido.MidiFile(sys.argv[1])
print("type", f.type, "tracks", len(f.tracks), "division", f.ticks_per_beat)
for track in f.tracks:
    t = 0
    for m in track:
        t += m.time
        if m.type == "set_tempo":
            print(t, "tempo", m.tempo)
        elif m.type == "time_signature":
            print(t, "meter", m.numerator, m.denominator, m.clocks_per_click, m.notated_32nd_notes_per_beat)
        elif m.type in ("note_on", "note_off"):
            print(t, m.type, m.channel + 1, m.note, m.velocity)
        elif m.type == "end_of_track":
            print(t, "end")
        else:
            print(t, "unexpected", m.type)
)";

inline std::string runAndCapture (const std::string& command)
{
    std::string output;
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char buffer[4096];
        while (const auto n = fread (buffer, 1, sizeof buffer, pipe))
            output.append (buffer, n);
        pclose (pipe);
    }
    return output;
}

/** What mido reads from the file, as the script prints it; Python's error text when it
    cannot read it. */
inline std::string midoDumpOf (const std::filesystem::path& midi)
{
    const juce::TemporaryFile script (".py");
    script.getFile().replaceWithText (midoDumpScript);
    return runAndCapture ("/usr/bin/python3 '" + script.getFile().getFullPathName().toStdString() + "' '" +
                          midi.string() + "' 2>&1");
}

inline std::string midoDumpOf (const juce::File& midi)
{
    return midoDumpOf (std::filesystem::path (midi.getFullPathName().toStdString()));
}

/** The parts of a mido reading that a generated file is judged by. */
struct MidoSummary
{
    std::string head;               // "type T tracks N division D"
    std::vector<std::string> metas; // the tempo and meter lines
    int notesOn = 0;
    bool allOnChannel10 = true;
    bool everyNoteEnds = true; // each note-on is followed by a note-off of its pitch
    long endTick = -1;
    std::vector<std::string> others; // anything else, Python's errors included
};

inline MidoSummary summariseMidoDump (const std::string& dump)
{
    MidoSummary summary;
    std::map<int, int> sounding;
    std::istringstream lines (dump);
    std::string line;

    while (std::getline (lines, line))
    {
        std::istringstream words (line);
        std::string first, kind;
        words >> first >> kind;

        if (first == "type")
            summary.head = line;
        else if (kind == "tempo" || kind == "meter")
            summary.metas.push_back (line);
        else if (kind == "note_on" || kind == "note_off")
        {
            int channel = 0, note = 0;
            words >> channel >> note;
            summary.allOnChannel10 = summary.allOnChannel10 && channel == 10;

            if (kind == "note_on")
            {
                ++summary.notesOn;
                ++sounding[note];
            }
            else if (sounding[note] > 0)
            {
                --sounding[note];
            }
        }
        else if (kind == "end")
            summary.endTick = std::stol (first);
        else
            summary.others.push_back (line);
    }

    for (const auto& [note, count] : sounding)
        summary.everyNoteEnds = summary.everyNoteEnds && count == 0;

    return summary;
}

} // namespace tambrelo::test
