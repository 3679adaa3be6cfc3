// The whole offline analysis on arbitrary file contents: private snapshot, decode, local
// analysis, plan, both track models and the fingerprints. It must refuse or finish, never
// crash, and a finished analysis must cover the decoded audio with its sections. The
// corpus holds tiny captures at a very low rate, so that five whole bars at 120 BPM fit in
// a few hundred bytes and the measured path is reached, some with hostile metadata chunks.

#include "analysis/OfflineAnalysis.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace
{
/** Where each input is written for the analysis to read; removed when the fuzzer exits. */
const juce::File& inputFile()
{
    static const juce::TemporaryFile file (".wav");
    return file.getFile();
}

quellmarks::live::OfflineAnalysisInput hostInput()
{
    quellmarks::live::OfflineAnalysisInput input;
    input.milliBpm = 120'000;
    input.tempoOrigin = 4;
    input.meter = std::pair<uint8_t, uint8_t>{4, 4};
    input.meterOrigin = 4;
    input.firstSamplePpq = 0;
    input.lastBarStartPpq = 0;
    input.alignmentOrigin = 4;
    return input;
}

void require (bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf (stderr, "offline_analysis fuzzer: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto& file = inputFile();

    if (!file.replaceWithData (data, size))
        return 0;

    try
    {
        const auto analysis = quellmarks::live::analyzeOfflineWav (file, hostInput(), {});
        const auto& d = analysis.data();
        const auto& segments = d.analysis.segments;

        require (d.pcm.samples.size() == d.pcm.frames * d.pcm.channels, "sample count");
        require (!segments.empty() && segments.front().start == 0 && segments.back().end == d.analysis.totalBars,
                 "sections do not cover the bars");
        require (d.plan.totalBars == d.analysis.totalBars, "plan bars");
        require (!d.analysisBytesV1.empty() && d.analysisBytesV2.size() > d.analysisBytesV1.size(), "analysis bytes");
    }
    catch (const std::invalid_argument&)
    {
    }

    return 0;
}
