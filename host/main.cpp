// tambrelo-host: a headless stand-in for a VST3 host that runs the plug-in in-process.

#include "AnalysisWatch.h"
#include "DemoSong.h"
#include "HostOneShot.h"
#include "HostScan.h"
#include "HostStandIn.h"
#include "SongFile.h"
#include "plugin/TempFile.h"
#include "plugin/processor/PluginProcessor.h"

#include <iostream>
#include <sstream>

namespace
{
int usage()
{
    std::cerr << "usage: tambrelo-host passthrough [--rate HZ] [--seconds S] [--wav FILE]\n"
                 "       tambrelo-host state\n"
                 "       tambrelo-host scan WAV --bpm BPM [--no-position] [--sidechain] --out DIR\n"
                 "       tambrelo-host demo [--wav WAV --bpm BPM] [--no-position] [--sidechain] --out DIR\n"
                 "       tambrelo-host oneshot WAV [--bpm BPM] [--no-timing] [--engine preview|stable] [--style S]"
                 " --out DIR\n";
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

    auto file = tambrelo::host::readSongFile (juce::File::getCurrentWorkingDirectory().getChildFile (wavPath));
    song.audio = std::move (file.audio);
    song.rate = file.rate;
    song.name = file.name;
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

// The one failure that is expected while the performance stage is not part of the build.
const juce::String performanceMissing ("Generation stage not available: performance");

/** Copies the MIDI file and its reports into the folder as "tambrelo-live.*". */
juce::StringArray copyResult (const juce::File& midi, const juce::File& dir)
{
    juce::StringArray written;
    auto files = quellmarks::beta::TempFile::reportFilesOf (midi);
    files.insert (0, midi);

    for (const auto& file : files)
    {
        if (! file.existsAsFile())
            continue;

        const auto suffix = file.getFileName().fromFirstOccurrenceOf (midi.getFileNameWithoutExtension(), false, false);
        const auto target = dir.getChildFile ("tambrelo-live" + suffix);
        if (! file.copyFileTo (target))
            throw std::runtime_error ("Cannot write " + target.getFullPathName().toStdString());

        written.add (target.getFullPathName());
    }

    return written;
}

int runScanCommand (const Song& song, const tambrelo::host::ScanSettings& settings, const juce::File& dir)
{
    if (! dir.createDirectory())
        throw std::runtime_error ("Cannot create " + dir.getFullPathName().toStdString());

    std::ostringstream log;
    const auto say = [&log] (const juce::String& line) {
        std::cout << line << std::endl;
        log << line << "\n";
    };

    say ("Scanning " + song.name + " (" + juce::String (song.audio.getNumSamples() / song.rate, 1) + " s at "
         + juce::String (song.rate, 0) + " Hz, " + juce::String (settings.bpm) + " BPM"
         + (settings.hasPosition ? "" : ", no play-head position") + (settings.sidechain ? ", into the side chain" : "")
         + ")");

    const tambrelo::host::AnalysisWatch watch;
    tambrelo::host::HostStandIn host (watch.createPlugin());
    const auto report = tambrelo::host::runScan (host, song.audio, song.rate, settings,
                                                 [&] (const tambrelo::host::StatusChange& change) {
                                                     say ("status " + juce::String (change.code) + ": " + change.text);
                                                 });

    say ("Played " + juce::String (report.framesPlayed) + " frames; "
         + (report.mismatches == 0 ? juce::String ("the output equals the input")
                                   : juce::String (report.mismatches) + " output samples changed"));

    auto exitCode = report.mismatches == 0 ? 0 : 1;

    if (report.timedOut)
    {
        say ("No result within " + juce::String (settings.workTimeoutMs / 1000) + " s");
        exitCode = 1;
    }
    else if (report.final.statusCode == QuellmarksVornaskAudioProcessor::statusReady)
    {
        for (const auto& file : copyResult (report.final.midiFile, dir))
            say ("Wrote " + file);
    }
    else if (const auto analysis = watch.lastAnalysis();
             report.final.statusCode == QuellmarksVornaskAudioProcessor::statusError
             && report.final.statusText == performanceMissing && analysis != nullptr)
    {
        for (const auto& line : tambrelo::host::describeAnalysis (*analysis))
            say (line);
        say ("The worker wrote the capture WAV and analysed it; MIDI generation is not built yet.");
    }
    else
    {
        exitCode = 1;
    }

    const auto reportFile = dir.getChildFile ("scan-report.txt");
    if (! reportFile.replaceWithText (log.str()))
        throw std::runtime_error ("Cannot write " + reportFile.getFullPathName().toStdString());

    std::cout << "Report: " << reportFile.getFullPathName() << "\n";
    return exitCode;
}
/** The one-shot local generation job on a WAV file, without playback. Non-zero unless it
    published a MIDI file. */
int runOneShotCommand (const juce::StringArray& args)
{
    const auto wav = args[1];

    if (wav.isEmpty() || wav.startsWith ("--"))
        return usage();

    tambrelo::host::OneShotSettings settings;
    settings.timing = ! args.contains ("--no-timing");
    settings.bpm = numberAfter (args, "--bpm", 120.0);
    settings.style = textAfter (args, "--style");

    if (! settings.timing && args.contains ("--bpm"))
        throw std::invalid_argument ("--bpm and --no-timing exclude each other");

    if (! (settings.bpm > 0.0 && settings.bpm <= 1000.0))
        throw std::invalid_argument ("--bpm must be above 0 and at most 1000");

    if (const auto engine = textAfter (args, "--engine"); engine == "stable")
        settings.engineMode = 0;
    else if (engine.isNotEmpty() && engine != "preview")
        throw std::invalid_argument ("--engine must be preview or stable");

    const auto outDir = textAfter (args, "--out");
    if (outDir.isEmpty())
        throw std::invalid_argument ("--out DIR is needed");

    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (outDir);
    if (! dir.createDirectory())
        throw std::runtime_error ("Cannot create " + dir.getFullPathName().toStdString());

    const auto report = tambrelo::host::runOneShot (juce::File::getCurrentWorkingDirectory().getChildFile (wav),
                                                    settings, dir,
                                                    [] (const juce::String& line) { std::cout << line << std::endl; });

    if (report.midiCopy != juce::File())
        std::cout << "Wrote " << report.midiCopy.getFullPathName() << std::endl;

    return report.statusCode == QuellmarksVornaskAudioProcessor::statusReady ? 0 : 1;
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

        if (command == "oneshot")
            return runOneShotCommand (args);

        if (command == "scan" || command == "demo")
        {
            const auto wav = command == "scan" ? args[1] : textAfter (args, "--wav");

            if (command == "scan" && (wav.isEmpty() || wav.startsWith ("--")))
                return usage();

            if (wav.isNotEmpty() && args.indexOf ("--bpm") < 0)
                throw std::invalid_argument ("--bpm is needed with a WAV file");

            tambrelo::host::ScanSettings settings;
            settings.bpm = numberAfter (args, "--bpm", 120.0);
            settings.hasPosition = ! args.contains ("--no-position");
            settings.sidechain = args.contains ("--sidechain");

            if (! (settings.bpm > 0.0 && settings.bpm <= 1000.0))
                throw std::invalid_argument ("--bpm must be above 0 and at most 1000");

            const auto outDir = textAfter (args, "--out");
            if (outDir.isEmpty())
                throw std::invalid_argument ("--out DIR is needed");

            auto song = wav.isEmpty() ? Song { tambrelo::host::makeDemoSong (48000.0, settings.bpm), 48000.0,
                                               settings.bpm, "the generated demo song" }
                                      : loadSong (wav, 48000.0, 0.0);
            return runScanCommand (song, settings, juce::File::getCurrentWorkingDirectory().getChildFile (outDir));
        }
    }
    catch (const std::exception& e)
    {
        std::cerr << "tambrelo-host: " << e.what() << "\n";
        return 1;
    }

    return usage();
}
