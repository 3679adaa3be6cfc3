// The command line of tambrelo-host, the headless stand-in for a VST3 host.

#include "CommandLine.h"

#include "AnalysisWatch.h"
#include "DemoSong.h"
#include "HostOneShot.h"
#include "HostScan.h"
#include "HostStandIn.h"
#include "SongFile.h"
#include "plugin/TempFile.h"
#include "plugin/processor/PluginProcessor.h"

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace tambrelo::host
{
namespace
{
// Printed to err after every UsageError message, so a refused command line always ends with the
// full list of commands and their flags.
const char* const usageText =
    "usage: tambrelo-host passthrough [--rate HZ] [--seconds S] [--wav FILE]\n"
    "       tambrelo-host state\n"
    "       tambrelo-host scan WAV --bpm BPM [SCAN OPTIONS] --out DIR\n"
    "       tambrelo-host demo [--wav WAV --bpm BPM] [SCAN OPTIONS] --out DIR\n"
    "       tambrelo-host oneshot WAV [--bpm BPM] [--no-timing] [--engine preview|stable] [--style S] --out DIR\n"
    "scan options: [--meter N/D] [--no-position] [--sidechain] [--style rockpop|soulfunk]\n"
    "              [--controls SPACE,RISE,IMPACT,FILLSTYLE,TIMING,FILLS] [--regenerate]\n";

/** Arguments the command does not take: answered with the usage. */
struct UsageError : std::invalid_argument
{
    using std::invalid_argument::invalid_argument;
};

/** One command's arguments, checked against what it takes. */
class Options
{
public:
    // Walks the arguments after the command word (args[0]) once. A value flag takes the next
    // argument as its value, a switch is only noted, and anything else fills the positional slots
    // up to positionalCount. An argument starting with a dash that is no known flag, a positional
    // beyond the count, and a value flag with nothing after it are refused. Switches may repeat,
    // since they go into a set.
    Options (const juce::StringArray& args, std::set<juce::String> valueFlags, std::set<juce::String> switchFlags,
             int positionalCount)
    {
        for (int i = 1; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            if (valueFlags.count (arg) != 0)
            {
                if (i + 1 >= args.size())
                    throw UsageError (arg.toStdString() + " needs a value");
                // emplace reports false when the flag already has a value, which is how a repeated
                // value flag is caught; ++i consumes the value so it is not read again as an
                // argument.
                if (! values.emplace (arg, args[++i]).second)
                    throw UsageError (arg.toStdString() + " is given twice");
            }
            else if (switchFlags.count (arg) != 0)
            {
                switches.insert (arg);
            }
            else if (arg.startsWith ("-") || positional.size() >= positionalCount)
            {
                throw UsageError ("unknown argument " + arg.toStdString());
            }
            else
            {
                positional.add (arg);
            }
        }

        if (positional.size() < positionalCount)
            throw UsageError ("missing argument");
    }

    juce::String text (const char* flag) const
    {
        const auto found = values.find (flag);
        return found != values.end() ? found->second : juce::String();
    }

    bool has (const char* flag) const { return values.count (flag) != 0 || switches.count (flag) != 0; }

    // The fallback is used only when the flag is absent. A given value must be non-empty and made
    // only of digits, dots and minus signs, so "12x" is refused. The error is a plain
    // invalid_argument, so runCommandLine answers it with exit code 1 and no usage text.
    double number (const char* flag, double fallback) const
    {
        if (! has (flag))
            return fallback;

        const auto value = text (flag);
        if (value.isEmpty() || ! value.containsOnly ("0123456789.-"))
            throw std::invalid_argument (juce::String (flag).toStdString() + " needs a number");

        return value.getDoubleValue();
    }

    juce::StringArray positional;

private:
    std::map<juce::String, juce::String> values;
    std::set<juce::String> switches;
};

/** "N/D" as a time signature the play head can report. */
juce::AudioPlayHead::TimeSignature meterOf (const juce::String& text)
{
    // Without a slash the numerator is the whole text and the denominator is empty (0), so "4"
    // fails both the slash check and d < 1.
    const auto numerator = text.upToFirstOccurrenceOf ("/", false, false);
    const auto denominator = text.fromFirstOccurrenceOf ("/", false, false);
    const auto n = numerator.getIntValue();
    const auto d = denominator.getIntValue();

    // d & (d - 1) is zero only for powers of two: 8 & 7 = 0 passes, while 6 & 5 = 4 is refused.
    // Digits-only parts also refuse signs, so "-3/4" fails.
    if (! text.contains ("/") || ! numerator.containsOnly ("0123456789") || ! denominator.containsOnly ("0123456789")
        || n < 1 || n > 64 || d < 1 || d > 64 || (d & (d - 1)) != 0)
        throw std::invalid_argument ("--meter needs N/D, such as 3/4 (N 1 to 64, D a power of two up to 64)");

    return { n, d };
}

/** "S,R,I,FS,T,F": the six knobs in their order (SPACE, RISE, IMPACT, FILL STYLE, TIMING,
    FILLS), each 0 to 10. */
QuellmarksVornaskAudioProcessor::DspControls controlsOf (const juce::String& text)
{
    // The number of parts must equal the size of ControlValues exactly; each part is trimmed, so
    // spaces after the commas are accepted.
    juce::StringArray parts;
    parts.addTokens (text, ",", {});

    quellmarks::beta::ControlValues values{};
    auto valid = parts.size() == static_cast<int> (values.size());

    for (int i = 0; valid && i < parts.size(); ++i)
    {
        const auto part = parts[i].trim();
        // Only digits and dots pass, so a negative value never does; the upper bound is checked on
        // the parsed double, so "10" passes and "10.5" does not. The loop stops at the first bad
        // part.
        valid = part.isNotEmpty() && part.containsOnly ("0123456789.") && part.getDoubleValue() <= 10.0;
        values[static_cast<size_t> (i)] = part.getFloatValue();
    }

    if (!valid)
        throw std::invalid_argument (
            "--controls needs six values from 0 to 10: SPACE,RISE,IMPACT,FILL STYLE,TIMING,FILLS");

    return QuellmarksVornaskAudioProcessor::DspControls::fromArray (values);
}

juce::String controlsText (const QuellmarksVornaskAudioProcessor::DspControls& controls)
{
    juce::StringArray values;
    for (const auto value : controls.toArray())
        values.add (juce::String (value, 1));
    return values.joinIntoString (",");
}

// bpm keeps its default of 120 unless the caller sets it; a song read from a file never takes its
// tempo from the file.
struct Song
{
    juce::AudioBuffer<float> audio;
    double rate = 48000.0;
    double bpm = 120.0;
    juce::String name;
};

// With an empty path the song is a generated two-channel signal of rate × seconds frames, e.g.
// 48000 × 2.0 = 96000. Otherwise the WAV is read relative to the working directory, its own rate
// replaces the rate argument and seconds is unused.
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

int runPassThroughCommand (const Song& song, std::ostream& out)
{
    // A fresh plug-in is prepared for blocks of up to 4096 frames and given a playing transport at
    // the song's tempo before any audio is passed.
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
    // A round trip between two instances: the second restores the first's saved state and saves
    // again, and the command passes only if the two byte blocks compare equal.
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

int runScanCommand (const Song& song, const tambrelo::host::ScanSettings& settings, bool regenerate,
                    const juce::File& dir, std::ostream& out)
{
    if (! dir.createDirectory())
        throw std::runtime_error ("Cannot create " + dir.getFullPathName().toStdString());

    std::ostringstream log;
    // Each line goes to out at once, flushed by endl so progress shows while the scan runs, and
    // also into log, which becomes scan-report.txt at the end.
    const auto say = [&log, &out] (const juce::String& line) {
        out << line << std::endl;
        log << line << "\n";
    };

    // The length is samples over rate with one decimal, e.g. 960000 samples at 48000 Hz read "20.0
    // s". The meter is named only when it is not 4/4, and the position and side-chain notes appear
    // only when they differ from a plain scan.
    say ("Scanning " + song.name + " (" + juce::String (song.audio.getNumSamples() / song.rate, 1) + " s at " +
         juce::String (song.rate, 0) + " Hz, " + juce::String (settings.bpm) + " BPM" +
         (settings.meter.numerator == 4 && settings.meter.denominator == 4
              ? juce::String()
              : ", " + juce::String (settings.meter.numerator) + "/" + juce::String (settings.meter.denominator)) +
         (settings.hasPosition ? "" : ", no play-head position") + (settings.sidechain ? ", into the side chain" : "") +
         ", " + settings.style + ", controls " + controlsText (settings.controls) + ")");

    // Held in this scope so that its lastAnalysis can still be read after runScan, even when the
    // scan published no MIDI.
    const tambrelo::host::AnalysisWatch watch;
    tambrelo::host::HostStandIn host (watch.createPlugin());
    const auto sayStatus = [&say] (const tambrelo::host::StatusChange& change)
    { say ("status " + juce::String (change.code) + ": " + change.text); };
    const auto report = tambrelo::host::runScan (host, song.audio, song.rate, settings, sayStatus);

    say ("Played " + juce::String (report.framesPlayed) + " frames; "
         + (report.mismatches == 0 ? juce::String ("the output equals the input")
                                   : juce::String (report.mismatches) + " output samples changed"));

    auto exitCode = report.mismatches == 0 ? 0 : 1;

    // What the worker's analysis found, whether or not generation went on to MIDI.
    if (const auto analysis = watch.lastAnalysis(); analysis != nullptr)
        for (const auto& line : tambrelo::host::describeAnalysis (*analysis))
            say (line);

    // Reports and copies one run's result under the given base name. A timeout prints the patience
    // in whole seconds (workTimeoutMs / 1000, so 90500 ms shows as 90 s). Any status other than
    // ready returns false with no further line, since sayStatus has already said each status
    // change.
    const auto published = [&] (const tambrelo::host::ScanReport& run, const juce::String& name)
    {
        if (run.timedOut)
        {
            say ("No result within " + juce::String (settings.workTimeoutMs / 1000) + " s");
            return false;
        }

        if (run.final.statusCode != QuellmarksVornaskAudioProcessor::statusReady)
            return false;

        for (const auto& line : tambrelo::host::describeResult (tambrelo::host::collectResult (run.final, dir, name)))
            say (line);
        return true;
    };

    // Regeneration is tried only after the first scan published, and its files get their own base
    // name so they sit beside the first result.
    if (!published (report, "tambrelo-live"))
        exitCode = 1;
    else if (regenerate)
    {
        say ("REGENERATE MIDI");
        if (!published (tambrelo::host::runRegeneration (host, settings, sayStatus), "tambrelo-live-variant-1"))
            exitCode = 1;
    }

    // Written also when the exit code is 1, so the log of a failed run is kept; no byte-order
    // mark, and lines end in "\n".
    const auto reportFile = dir.getChildFile ("scan-report.txt");
    if (! reportFile.replaceWithText (log.str(), false, false, "\n"))
        throw std::runtime_error ("Cannot write " + reportFile.getFullPathName().toStdString());

    out << "Report: " << reportFile.getFullPathName() << "\n";
    return exitCode;
}

/** The one-shot local generation job on a WAV file, without playback. Non-zero unless it
    published a MIDI file. */
int runOneShotCommand (const juce::StringArray& args, std::ostream& out)
{
    const Options options (args, { "--bpm", "--engine", "--style", "--out" }, { "--no-timing" }, 1);

    tambrelo::host::OneShotSettings settings;
    settings.timing = ! options.has ("--no-timing");
    settings.bpm = options.number ("--bpm", 120.0);
    settings.style = options.text ("--style");

    // Without timing the host reports no tempo, so a tempo given with it would go unused; the pair
    // is refused instead. The range check below still runs on the default 120 and passes.
    if (! settings.timing && options.has ("--bpm"))
        throw std::invalid_argument ("--bpm and --no-timing exclude each other");

    if (! (settings.bpm > 0.0 && settings.bpm <= 1000.0))
        throw std::invalid_argument ("--bpm must be above 0 and at most 1000");

    // Only "stable" changes the engine mode (to 0); "preview" and an absent flag keep the default,
    // and any other text is refused. The has check is needed because an absent flag reads as empty
    // text.
    if (const auto engine = options.text ("--engine"); engine == "stable")
        settings.engineMode = 0;
    else if (options.has ("--engine") && engine != "preview")
        throw std::invalid_argument ("--engine must be preview or stable");

    const auto outDir = options.text ("--out");
    if (outDir.isEmpty())
        throw std::invalid_argument ("--out DIR is needed");

    const auto dir = juce::File::getCurrentWorkingDirectory().getChildFile (outDir);
    if (! dir.createDirectory())
        throw std::runtime_error ("Cannot create " + dir.getFullPathName().toStdString());

    const auto report =
        tambrelo::host::runOneShot (juce::File::getCurrentWorkingDirectory().getChildFile (options.positional[0]),
                                    settings, dir, [&out] (const juce::String& line) { out << line << std::endl; });

    if (report.midiCopy != juce::File())
        out << "Wrote " << report.midiCopy.getFullPathName() << "\n";

    return report.statusCode == QuellmarksVornaskAudioProcessor::statusReady ? 0 : 1;
}

int runCommand (const juce::StringArray& args, std::ostream& out)
{
    const auto command = args[0];

    if (command == "passthrough")
    {
        const Options options (args, { "--rate", "--seconds", "--wav" }, {}, 0);
        return runPassThroughCommand (
            loadSong (options.text ("--wav"), options.number ("--rate", 48000.0), options.number ("--seconds", 2.0)),
            out);
    }

    if (command == "state")
    {
        const Options options (args, {}, {}, 0);
        return runStateCommand (out);
    }

    if (command == "scan" || command == "demo")
    {
        const auto isScan = command == "scan";
        // scan and demo share their flags; demo adds --wav as a value flag, while scan takes the
        // WAV as its one positional.
        std::set<juce::String> valueFlags{"--bpm", "--meter", "--style", "--controls", "--out"};
        if (!isScan)
            valueFlags.insert ("--wav");
        const Options options (args, valueFlags, {"--no-position", "--sidechain", "--regenerate"}, isScan ? 1 : 0);
        const auto wav = isScan ? options.positional[0] : options.text ("--wav");

        // The tempo is not read from the WAV, so --bpm is required with one; the demo song is
        // built at whatever tempo is given, 120 by default.
        if (wav.isNotEmpty() && ! options.has ("--bpm"))
            throw std::invalid_argument ("--bpm is needed with a WAV file");

        tambrelo::host::ScanSettings settings;
        settings.bpm = options.number ("--bpm", 120.0);
        settings.hasPosition = ! options.has ("--no-position");
        settings.sidechain = options.has ("--sidechain");

        // Meter and controls are parsed, and refused, before the tempo range is checked, so among
        // several bad arguments these are reported first.
        if (options.has ("--meter"))
            settings.meter = meterOf (options.text ("--meter"));

        // Refused by the plug-in itself, as a scan in the window would be.
        if (options.has ("--style"))
            settings.style = options.text ("--style");

        if (options.has ("--controls"))
            settings.controls = controlsOf (options.text ("--controls"));

        if (! (settings.bpm > 0.0 && settings.bpm <= 1000.0))
            throw std::invalid_argument ("--bpm must be above 0 and at most 1000");

        const auto outDir = options.text ("--out");
        if (outDir.isEmpty())
            throw std::invalid_argument ("--out DIR is needed");

        // The demo song is made at 48000 Hz at the scan's tempo; for a WAV the 48000 and 0.0
        // passed to loadSong are unused, since the file's own rate is taken.
        auto song = wav.isEmpty() ? Song { tambrelo::host::makeDemoSong (48000.0, settings.bpm), 48000.0,
                                           settings.bpm, "the generated demo song" }
                                  : loadSong (wav, 48000.0, 0.0);
        return runScanCommand (song, settings, options.has ("--regenerate"),
                               juce::File::getCurrentWorkingDirectory().getChildFile (outDir), out);
    }

    if (command == "oneshot")
        return runOneShotCommand (args, out);

    throw UsageError ("unknown command " + command.toStdString());
}
} // namespace

int runCommandLine (const juce::StringArray& args, std::ostream& out, std::ostream& err)
{
    try
    {
        if (args.isEmpty())
            throw UsageError ("no command");

        return runCommand (args, out);
    }
    catch (const UsageError& e)
    {
        // Usage errors get the message, the usage and exit code 2; every other std::exception,
        // such as a bad number or meter or a missing --out, gets only its message and exit code 1.
        err << "tambrelo-host: " << e.what() << "\n" << usageText;
        return 2;
    }
    catch (const std::exception& e)
    {
        err << "tambrelo-host: " << e.what() << "\n";
        return 1;
    }
}

} // namespace tambrelo::host
