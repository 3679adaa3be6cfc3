// The demo song through the real analysis and the whole performance stage, with the
// analysis controls and the performance request made from the knobs as the worker job makes
// them: both styles, every knob at 0 and at 10, under the current and the earlier responses.
// Each performance must come out and pass the event contract.

#include "analysis/CaptureInputs.h"
#include "analysis/OfflineAnalysis.h"
#include "analysis/WavFixture.h"
#include "performance/EventContract.h"
#include "performance/OfflinePerformance.h"
#include "performance/SongFixtures.h"
#include "plugin/AnalysisReuse.h"
#include "plugin/LiveBetaWorker.h"
#include "plugin/PerformanceRequestBuilder.h"

#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace quellmarks::live;
using quellmarks::beta::LiveBetaRequest;

namespace
{
struct Knobs
{
    const char* name;
    float value;
    uint8_t controlMapping, responseMask, fillUse, controlMask;
};

constexpr Knobs currentAtZero{"current responses, every knob at 0", 0.0f, 1, 7, 1, 3};
constexpr Knobs currentAtTen{"current responses, every knob at 10", 10.0f, 1, 7, 1, 3};
constexpr Knobs earlierAtZero{"earlier responses, every knob at 0", 0.0f, 0, 0, 0, 0};
constexpr Knobs earlierAtTen{"earlier responses, every knob at 10", 10.0f, 0, 0, 0, 0};

LiveBetaRequest requestOf (const Knobs& k, uint8_t style)
{
    LiveBetaRequest r;
    r.style = style;
    r.controls.fill (k.value);
    r.controlMapping = k.controlMapping;
    r.responseMask = k.responseMask;
    r.fillUse = k.fillUse;
    r.controlMask = k.controlMask;
    return r;
}

class DemoSongPerformance : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const test::DemoSong song;
        wav = std::make_unique<test::WavFixture> (song.rate, 2, song.frames(),
                                                  [song] (int64_t t, int c) { return song.sample (t, c); });
    }

    static void TearDownTestSuite()
    {
        analyses.clear();
        wav.reset();
    }

    /** The analysis as the worker job asks for it for a new capture; one per setting. */
    static const OfflineAnalysis& analysisFor (const LiveBetaRequest& r)
    {
        auto input = test::hostCaptureInput (10'000'000, 8'000'000);
        input.analysisControls = quellmarks::beta::formAnalysisControls (r, nullptr);
        input.controlMapping = r.controlMapping;
        input.analysisResponseMask = r.responseMask;

        const auto key =
            std::make_tuple (std::vector<float> (input.analysisControls.begin(), input.analysisControls.end()),
                             r.controlMapping, r.responseMask);
        auto& kept = analyses[key];
        if (kept == nullptr)
            kept = std::make_unique<OfflineAnalysis> (analyzeOfflineWav (wav->file(), input, {}));
        return *kept;
    }

    static inline std::unique_ptr<test::WavFixture> wav;
    static inline std::map<std::tuple<std::vector<float>, uint8_t, uint8_t>, std::unique_ptr<OfflineAnalysis>> analyses;
};
} // namespace

TEST_F (DemoSongPerformance, EveryStyleAndTheControlExtremesPassTheContract)
{
    std::map<std::string, size_t> fills;

    for (const auto& knobs : {currentAtZero, currentAtTen, earlierAtZero, earlierAtTen})
        for (const uint8_t style : {0, 1})
        {
            SCOPED_TRACE (testing::Message() << knobs.name << (style == 0 ? ", RockPop" : ", SoulFunk"));
            const auto r = requestOf (knobs, style);
            const auto q = quellmarks::beta::buildPerformanceRequest (r);

            OfflinePerformance p;
            try
            {
                p = performOffline (analysisFor (r), q, {});
            }
            catch (const std::exception& e)
            {
                ADD_FAILURE() << e.what();
                continue;
            }

            const auto& expressed = p.expression.expressed;
            EXPECT_FALSE (expressed.events.empty());
            EXPECT_EQ (expressed.request.style, style);
            EXPECT_EQ (expressed.musicalEnd, p.songPlan.musicalEnd);
            EXPECT_EQ (validatePerformance (expressed, contractOptions), std::vector<std::string>{});
            fills[knobs.name] += p.transitionPlan.transitions.size();
        }

    // FILLS and RISE at 10 ask for more than at 0.
    EXPECT_GT (fills[currentAtTen.name], fills[currentAtZero.name]);
}
