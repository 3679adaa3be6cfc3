// tambrelo-host: a headless stand-in for a VST3 host that runs the plug-in in-process.

#include "HostStandIn.h"

#include <iostream>
#include <sstream>

namespace
{
int usage()
{
    std::cerr << "usage: tambrelo-host passthrough [--rate HZ] [--seconds S] [--wav FILE]\n"
                 "       tambrelo-host state\n"
                 "       tambrelo-host demo [--wav FILE --bpm BPM] [--out DIR]\n";
    return 2;
}

juce::String textAfter (const juce::StringArray& args, const char* flag)
{
    const auto index = args.indexOf (flag);

    if (index < 0)
        return {};

    if (index + 1 >= args.size())
        throw std::invalid_argument (juce::String (flag).toStdString() + " needs a value");

    return args[index + 1];
}

struct Song
{
    juce::AudioBuffer<float> audio;
    double rate = 48000.0;
    double bpm = 120.0;
    juce::String name;
};

Song loadSong (const juce::String& wavPath, double rate, double seconds)
{
    Song song;

    if (wavPath.isEmpty())
    {
        song.rate = rate;
        song.audio = tambrelo::host::makeTestSignal (2, static_cast<int> (rate * seconds), rate, 2026);
        song.name = "generated signal";
        return song;
    }

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (wavPath));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        throw std::invalid_argument ("Cannot read audio file: " + file.getFullPathName().toStdString());

    if (reader->lengthInSamples > static_cast<juce::int64> (reader->sampleRate * 600.0))
        throw std::invalid_argument ("Audio file is longer than 10 minutes");

    const auto frames = static_cast<int> (reader->lengthInSamples);
    song.rate = reader->sampleRate;
    song.audio.setSize (2, frames);
    reader->read (&song.audio, 0, frames, 0, true, true);
    song.name = file.getFileName();
    return song;
}

double numberAfter (const juce::StringArray& args, const char* flag, double fallback)
{
    const auto index = args.indexOf (flag);

    if (index < 0)
        return fallback;

    if (index + 1 >= args.size() || ! args[index + 1].containsOnly ("0123456789.-"))
        throw std::invalid_argument (juce::String (flag).toStdString() + " needs a number");

    return args[index + 1].getDoubleValue();
}

int runPassThroughCommand (const Song& song, std::ostream& out)
{
    tambrelo::host::HostStandIn host (tambrelo::host::HostStandIn::createPlugin());
    host.prepare (song.rate, 4096);
    host.transport().playing = true;
    host.transport().bpm = song.bpm;

    const auto report = tambrelo::host::runPassThrough (host, song.audio, { 512, 1, 4096, 333, 0, 2048, 64 });
    host.pumpMessages (60);
    host.release();

    out << "Played " << song.name << ": " << report.frames << " frames in " << report.blocks << " blocks at "
        << song.rate << " Hz through \"" << host.processor().getName() << "\": ";

    if (report.mismatches != 0)
    {
        out << report.mismatches << " samples changed\n";
        return 1;
    }

    out << "output equals input\n";
    return 0;
}

int runStateCommand (std::ostream& out)
{
    tambrelo::host::HostStandIn first (tambrelo::host::HostStandIn::createPlugin());
    first.prepare (48000.0, 512);
    const auto saved = first.saveState();

    tambrelo::host::HostStandIn second (tambrelo::host::HostStandIn::createPlugin());
    second.prepare (48000.0, 512);
    second.restoreState (saved);
    const auto again = second.saveState();

    out << "Saved state: " << saved.getSize() << " bytes; restored into a new instance and saved again: "
              << (saved == again ? "identical" : "DIFFERENT") << "\n";
    return saved == again ? 0 : 1;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty())
        return usage();

    try
    {
        const auto command = args[0];

        if (command == "passthrough")
            return runPassThroughCommand (loadSong (textAfter (args, "--wav"), numberAfter (args, "--rate", 48000.0),
                                                   numberAfter (args, "--seconds", 2.0)),
                                          std::cout);

        if (command == "state")
            return runStateCommand (std::cout);

        if (command == "demo")
        {
            std::ostringstream report;
            auto song = loadSong (textAfter (args, "--wav"), 48000.0, 8.0);
            song.bpm = numberAfter (args, "--bpm", 120.0);

            if (! (song.bpm > 0.0 && song.bpm <= 1000.0))
                throw std::invalid_argument ("--bpm must be above 0 and at most 1000");

            const auto passed = runPassThroughCommand (song, report);
            const auto state = runStateCommand (report);
            std::cout << report.str();

            if (const auto outDir = textAfter (args, "--out"); outDir.isNotEmpty())
            {
                const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (outDir);
                dir.createDirectory();
                const auto file = dir.getChildFile ("demo-report.txt");
                if (! file.replaceWithText (report.str()))
                    throw std::runtime_error ("Cannot write " + file.getFullPathName().toStdString());
                std::cout << "Report: " << file.getFullPathName() << "\n";
            }

            return passed != 0 ? passed : state;
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "tambrelo-host: " << e.what() << "\n";
        return 1;
    }

    return usage();
}
