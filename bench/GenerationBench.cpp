// The whole worker job on a 300 s capture, as the plug-in runs it after a scan: the capture
// WAV written, the offline analysis (private snapshot, decode, local analysis, plan, track
// models), the performance stage (foundation evidence, plan, transitions, expression,
// contract) and every output file (MIDI, plan, performance, diagnostics and expected-note
// reports, analysis report). Timed beside `aubio tempo` (Debian's aubio-tools) on the same
// capture WAV, as the worker writes it: both cases run interleaved, once each a round, and
// the figures are medians over the rounds, and over three processes.

#include "BenchFigures.h"
#include "BenchSong.h"
#include "performance/OfflinePerformance.h"
#include "plugin/CaptureWavWriter.h"
#include "plugin/CapturedAudio.h"
#include "plugin/LiveBetaWorker.h"
#include "plugin/TempFile.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
using tambrelo::bench::InterleavedRounds;
namespace beta = quellmarks::beta;

constexpr int seconds = 300;

/** The capture a scan of the song hands over: the host's tempo, 4/4 and positions at the
    first stored sample. */
std::shared_ptr<beta::CapturedAudio> makeCapture()
{
    auto capture = std::make_shared<beta::CapturedAudio>();
    capture->buffer = tambrelo::bench::makeSong (seconds);
    capture->sampleRate = tambrelo::bench::rate;
    auto& head = capture->startObservation;
    head.hasPosition = true;
    head.isPlaying = true;
    head.hasBpm = true;
    head.bpm = tambrelo::bench::bpm;
    head.hasPpqPosition = true;
    head.hasPpqPositionOfLastBarStart = true;
    head.hasTimeSignature = true;
    head.numerator = 4;
    head.denominator = 4;
    return capture;
}

/** The request a new instance hands over after SCAN AUDIO: every control at 5, every
    current response on. */
beta::LiveBetaRequest requestFor (const std::shared_ptr<beta::CapturedAudio>& capture)
{
    beta::LiveBetaRequest request;
    request.id = 1;
    request.controlMapping = 1;
    request.fillUse = 1;
    request.responseMask = 7;
    request.controlMask = 3;
    request.capture = capture;
    return request;
}

struct Measurement
{
    std::shared_ptr<beta::CapturedAudio> capture;
    std::unique_ptr<beta::LiveBetaWorker> worker;
    std::unique_ptr<juce::TemporaryFile> wav; // the capture WAV for aubio
    std::unique_ptr<InterleavedRounds> rounds;
    std::vector<double> pageFaults;
    size_t notes = 0;
    bool hasAubio = false;
};

Measurement& measurement()
{
    static Measurement m;
    return m;
}

/** One job; the result and its files go as it returns, as a replaced result's do. */
void runJob()
{
    auto& m = measurement();
    auto request = requestFor (m.capture);
    const auto before = tambrelo::bench::minorPageFaults();
    const auto result = m.worker->runJob (request, {});
    m.pageFaults.push_back (static_cast<double> (tambrelo::bench::minorPageFaults() - before));
    m.notes = result.performance->expression.expressed.events.size();
}

void prepare()
{
    auto& m = measurement();
    m.capture = makeCapture();
    m.worker = std::make_unique<beta::LiveBetaWorker> (beta::LiveBetaWorker::ProgressCallback{});

    m.wav = std::make_unique<juce::TemporaryFile> (".wav");
    beta::writeCaptureWav (*m.capture, m.wav->getFile(), {});

    std::vector<InterleavedRounds::Case> cases{{"job", runJob}};
    m.hasAubio = tambrelo::bench::runAubioTempo (m.wav->getFile());
    if (m.hasAubio)
        cases.push_back ({"aubio", [&m] { tambrelo::bench::runAubioTempo (m.wav->getFile()); }});
    else
        std::cerr << "bench_generation: `aubio tempo` did not run (apt-get install aubio-tools)" << std::endl;

    m.rounds = std::make_unique<InterleavedRounds> (std::move (cases));
    m.rounds->warmUp();
    m.pageFaults.clear();
}

void generateBesideAubio (benchmark::State& state)
{
    tambrelo::bench::runRounds (state, *measurement().rounds, static_cast<int64_t> (seconds * tambrelo::bench::rate));
}

BENCHMARK (generateBesideAubio)->Iterations (9)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    tambrelo::bench::fixAddressLayout (argv);
    tambrelo::bench::figuresOverProcesses (argv, 3);
    tambrelo::bench::pinToCurrentCore();
    try
    {
        prepare();
    }
    catch (const std::exception& e)
    {
        std::cerr << "bench_generation: the job failed: " << e.what() << std::endl;
        return 1;
    }

    tambrelo::bench::runBenchmarks (argc, argv);
    const auto& m = measurement();
    const auto& r = *m.rounds;
    using tambrelo::bench::printFigure;

    printFigure ("generation-300s-seconds", r.medianSeconds ("job"),
                 "median seconds of the whole worker job on a 300 s capture (48 kHz stereo): capture WAV, "
                 "analysis, performance and every output file");
    printFigure ("generation-realtime-factor", seconds / r.medianSeconds ("job"),
                 "seconds of captured audio turned into MIDI per second, from generation-300s-seconds");
    printFigure ("generation-300s-page-faults", tambrelo::bench::median (m.pageFaults),
                 "median minor page faults (first touches of a memory page) during one 300 s job");
    printFigure ("generation-300s-notes", static_cast<double> (m.notes), "events in the 300 s performance");

    if (m.hasAubio)
    {
        printFigure ("generation-aubio-300s-seconds", r.medianSeconds ("aubio"),
                     "median seconds of `aubio tempo` on the job's 300 s capture WAV, as a process of its own");
        printFigure ("generation-vs-aubio-ratio", r.medianRatio ("job", "aubio"),
                     "median over rounds of the job's time over `aubio tempo`'s run beside it; below 1 is faster");
    }

    return 0;
}
