// The entry steps of the performance stage on the real offline analysis of a generated
// song: the policy gate, the foundation fingerprint and evidence, the musical end, the
// planner's silences and its grid permission.

#include "performance/OfflinePerformance.h"
#include "performance/SongFixtures.h"

#include "analysis/CaptureInputs.h"
#include "analysis/OfflineAnalysis.h"
#include "analysis/WavFixture.h"
#include "performance/plan/SongPlanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::CancellationPredicate;
using quellmarks::WorkCancelled;

namespace
{
// Times here are in micro-QN, so one million is one quarter note.
constexpr int64_t million = 1'000'000;

/** The outcome of a call, named by the kind of exception. */
std::string outcomeOf (const std::function<void()>& action)
{
    // The catch order matters: std::invalid_argument derives from std::logic_error, so catching
    // logic_error first would label every refusal a logic error. Any other exception leaves the
    // test.
    try
    {
        action();
    }
    catch (const std::invalid_argument& e)
    {
        return std::string ("refused: ") + e.what();
    }
    catch (const WorkCancelled&)
    {
        return "cancelled";
    }
    catch (const std::logic_error& e)
    {
        return std::string ("logic_error: ") + e.what();
    }
    return "returned";
}

const std::string gateText =
    "refused: Audio foundation/end policies require explicit sampler 2, separated-v1 and typed-v1";
// Past the gate, the quiet orchestration the worker asks for needs the keys the gate
// did not ask for.
const std::string pastTheGateText = "refused: Quiet orchestration requires separated-v1 and sampler 2";

/** The capture as the worker records it from a host: tempo, metre and the first sample 1.5
    beats into its bar. */
OfflineAnalysisInput hostInput()
{
    return test::hostCaptureInput (9'500'000, 8'000'000);
}

/** A host that reported neither tempo nor positions. */
OfflineAnalysisInput bareInput()
{
    return {};
}

/** What the worker asks for. */
PerformanceRequest workerRequest()
{
    return test::workerPerformanceRequest();
}

class PerformOffline : public testing::Test
{
protected:
    // The WAV and both analyses are built once for the whole suite and shared by every test. One
    // analysis carries the host timing and the other carries none.
    static void SetUpTestSuite()
    {
        song =
            std::make_unique<test::WavFixture> (test::entrySongRate, 2, test::entrySongFrames, test::entrySongSample);
        aligned = std::make_unique<OfflineAnalysis> (analyzeOfflineWav (song->file(), hostInput(), {}));
        unaligned = std::make_unique<OfflineAnalysis> (analyzeOfflineWav (song->file(), bareInput(), {}));
    }

    // Released in reverse order of creation, so the analyses go before the song file they were
    // read from.
    static void TearDownTestSuite()
    {
        unaligned.reset();
        aligned.reset();
        song.reset();
    }

    // Uses the host-aligned analysis unless another is given.
    static PerformanceEntry enter (const PerformanceRequest& q, const OfflineAnalysis& analysis = *aligned)
    {
        return enterPerformanceStage (analysis, q, {});
    }

    static inline std::unique_ptr<test::WavFixture> song;
    static inline std::unique_ptr<OfflineAnalysis> aligned;
    static inline std::unique_ptr<OfflineAnalysis> unaligned;
};
} // namespace

TEST_F (PerformOffline, GatesTheFoundationAndEndPoliciesOnExplicitKeys)
{
    struct Case
    {
        const char* name;
        uint8_t rhythm, end;
        uint32_t sampler;
        uint8_t identity, typed;
        std::string outcome;
    };

    // Only a rhythm or end policy other than 0 brings in the gate. With both at 0 the request
    // passes the gate and is refused later for sampler 1. An analysis policy of 2 is refused as
    // unknown rather than by the gate.
    const Case cases[] = {
        {"no audio policies pass whatever the keys", 0, 0, 1, 0, 0, pastTheGateText},
        {"the worker's request", 3, 1, 2, 1, 1, "returned"},
        {"foundation with sampler 1", 3, 1, 1, 1, 1, gateText},
        {"end policy alone with sampler 1", 0, 1, 1, 1, 1, gateText},
        {"foundation without separated identity", 1, 0, 2, 0, 1, gateText},
        {"end policy without typed analysis", 0, 1, 2, 1, 0, gateText},
        {"an unknown analysis policy", 0, 0, 2, 1, 2, "refused: Unknown offline analysis policy"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto q = workerRequest();
        q.rhythmPolicy = c.rhythm;
        q.endPolicy = c.end;
        q.samplerPolicy = c.sampler;
        q.identityPolicy = c.identity;
        q.analysisPolicy = c.typed;
        EXPECT_EQ (outcomeOf ([&] { performOffline (*aligned, q, {}); }), c.outcome);
    }
}

TEST_F (PerformOffline, CancelsAtEntryAndInsideTheEvidenceAndRefusesAnEmptyAnalysis)
{
    // The gate would refuse this request: the checkpoint comes first.
    auto refused = workerRequest();
    refused.samplerPolicy = 1;
    EXPECT_EQ (outcomeOf ([&] { performOffline (*aligned, refused, [] { return true; }); }), "cancelled");

    int polls = 0;
    // The predicate first answers yes on its fourth poll, so cancellation here must come from a
    // checkpoint inside the work, after entry.
    const CancellationPredicate later = [&polls] { return ++polls > 3; };
    EXPECT_EQ (outcomeOf ([&] { performOffline (*aligned, workerRequest(), later); }), "cancelled");
    EXPECT_GT (polls, 3) << "polled past the entry checkpoint";

    // A default-built analysis is refused with its own text instead of being run.
    EXPECT_EQ (outcomeOf ([&] { performOffline (OfflineAnalysis{}, workerRequest(), {}); }),
               "refused: Moved-from offline analysis");
}

TEST_F (PerformOffline, MeasuresTheEvidenceAtTheCapturesAnchorAndTempo)
{
    const auto& d = aligned->data();

    const auto typed = enter (workerRequest());
    // The typed request gets the version 2 foundation fingerprint. With the rhythm, end and
    // analysis policies all 0, the version 1 fingerprint comes back instead.
    EXPECT_EQ (typed.result.foundationFingerprint, d.foundationFingerprintV2);
    EXPECT_EQ (typed.anchorOffset, 1'500'000) << "the first sample after its bar start";
    EXPECT_EQ (typed.milliBpm, 120'000u);
    // The entry's evidence must equal a direct measurement at the capture's tempo and anchor.
    EXPECT_EQ (typed.evidence, measureFoundationEvidence (d.pcm, 120'000, 3, 1, {}, 1'500'000));

    auto untypedRequest = workerRequest();
    untypedRequest.rhythmPolicy = 0;
    untypedRequest.endPolicy = 0;
    untypedRequest.analysisPolicy = 0;
    EXPECT_EQ (enter (untypedRequest).result.foundationFingerprint, d.foundationFingerprintV1);

    // Without host timing: no anchor, the 128 BPM fallback.
    const auto bare = enter (workerRequest(), *unaligned);
    EXPECT_EQ (bare.anchorOffset, 0);
    EXPECT_EQ (bare.milliBpm, 128'000u);
    EXPECT_EQ (bare.evidence, measureFoundationEvidence (unaligned->data().pcm, 128'000, 3, 1, {}, 0));
}

TEST_F (PerformOffline, EndsAtTheEarlierOfTheDetectedAndTheRequestedEnd)
{
    // The detected end is only known to lie between 30 and 38 quarter notes, so the cases pick
    // requested ends on either side of it.
    const auto detected = enter (workerRequest()).evidence.detectedEndMicroQn;
    ASSERT_TRUE (enter (workerRequest()).evidence.terminalSilence);
    ASSERT_GT (detected, 30 * million);
    ASSERT_LT (detected, 38 * million);

    struct Case
    {
        const char* name;
        uint8_t endPolicy;
        std::optional<int64_t> requested;
        int64_t musicalEnd;
    };

    // With end policy 1 the end is the earlier of the detected and requested ends. With end policy
    // 0 the requested end is used, and without one the capture's end of 40,000,000 micro-QN.
    const Case cases[] = {
        {"the detected end", 1, std::nullopt, detected},
        {"an earlier requested end", 1, 30 * million, 30 * million},
        {"a later requested end", 1, 38 * million, detected},
        {"no terminal evidence: the capture's end", 0, std::nullopt, 40 * million},
        {"no terminal evidence: the requested end", 0, 38 * million, 38 * million},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto q = workerRequest();
        q.endPolicy = c.endPolicy;
        q.requestedEnd = c.requested;

        const auto entry = enter (q);
        EXPECT_EQ (entry.result.trackModel.musicalEnd, c.musicalEnd);
        // The track model keeps a requested end whenever the end differs from the capture's end,
        // and that includes the detected-end case.
        EXPECT_EQ (entry.result.trackModel.requestedEnd.has_value(), c.musicalEnd != 40 * million);
    }
}

TEST_F (PerformOffline, MergesTheEvidenceSilencesIntoTheExplicitOnes)
{
    const auto evidence = enter (workerRequest()).evidence;
    ASSERT_EQ (evidence.silences.size(), 2u) << "the gap inside and the closing silence";
    const auto gap = evidence.silences[0];
    ASSERT_LT (gap.end, 30 * million);
    ASSERT_GT (evidence.silences[1].start, 30 * million);

    // An explicit range that ends where the measured gap starts joins it; the closing
    // silence starts after the requested end and vanishes.
    auto q = workerRequest();
    q.requestedEnd = 30 * million;
    // The second explicit range ends where the measured gap starts, so the two join into one range
    // from gap.start − 2,000,000 to gap.end.
    q.explicitSilences = {{26 * million, 27 * million}, {gap.start - 2 * million, gap.start}};

    const auto entry = enter (q);
    // The joined range comes first, then the untouched 26–27 million range. The closing silence is
    // gone because it starts past the requested end of 30,000,000.
    const std::vector<TimeRange> expected{{gap.start - 2 * million, gap.end}, {26 * million, 27 * million}};
    EXPECT_EQ (entry.plannerOptions.silences, expected);

    // The planner takes them as they are.
    const auto plan = buildSongPlan (entry.result.trackModel, entry.plannerOptions);
    EXPECT_EQ (plan.silence, expected);
    EXPECT_EQ (plan.musicalEnd, 30 * million);

    // Without measured silences the caller's list reaches the planner as given, and the
    // planner judges it.
    auto unmeasured = workerRequest();
    unmeasured.rhythmPolicy = 0;
    unmeasured.explicitSilences = {{8 * million, 10 * million}, {2 * million, 4 * million}};
    // With rhythm policy 0 there is no measured silence, so the list passes through unsorted.
    // Overlapping ranges are then refused only by the planner.
    EXPECT_EQ (enter (unmeasured).plannerOptions.silences, unmeasured.explicitSilences);

    unmeasured.explicitSilences = {{2 * million, 5 * million}, {4 * million, 6 * million}};
    EXPECT_EQ (outcomeOf ([&] { performOffline (*aligned, unmeasured, {}); }),
               "refused: overlapping explicit silence ranges");
}

TEST (PerformOfflineSilences, ClipsDropsSortsAndJoins)
{
    constexpr auto m = million;

    struct Case
    {
        const char* name;
        std::vector<TimeRange> explicitSilences, evidence;
        std::vector<TimeRange> expected;
    };

    // With evidence, ranges are cut at the end and those starting at or after it are dropped. The
    // rest are sorted and joined where they touch, overlap or nest. With no evidence the explicit
    // list comes back as given, even the overlapping {8, 9} and {1, 9} pair.
    const Case cases[] = {
        {"nothing measured: as given", {{8 * m, 9 * m}, {1 * m, 9 * m}}, {}, {{8 * m, 9 * m}, {1 * m, 9 * m}}},
        {"cut at the end", {}, {{4 * m, 12 * m}}, {{4 * m, 10 * m}}},
        {"starting at the end: gone", {}, {{10 * m, 12 * m}}, {}},
        {"starting at the end, explicit ones still sorted",
         {{5 * m, 6 * m}, {1 * m, 2 * m}},
         {{10 * m, 12 * m}},
         {{1 * m, 2 * m}, {5 * m, 6 * m}}},
        {"two measured ranges that touch", {}, {{1 * m, 2 * m}, {2 * m, 3 * m}}, {{1 * m, 3 * m}}},
        {"overlapping explicit and measured",
         {{1 * m, 4 * m}},
         {{3 * m, 5 * m}, {7 * m, 8 * m}},
         {{1 * m, 5 * m}, {7 * m, 8 * m}}},
        {"a range inside another", {{1 * m, 9 * m}}, {{2 * m, 3 * m}}, {{1 * m, 9 * m}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The third argument, 10,000,000 micro-QN, is the end that the ranges are clipped to.
        EXPECT_EQ (plannerSilences (c.explicitSilences, c.evidence, 10 * m), c.expected);
    }
}

TEST_F (PerformOffline, PermitsTheCaptureRelativeGridOnlyWithoutHostAlignment)
{
    const std::string fallbackNote =
        "capture-relative grid fallback: phase 0 is a generation policy, not an observed host downbeat";

    // With host timing the planner gets grid policy 0, the host as grid source, and a phase at the
    // capture's 1,500,000 micro-QN anchor, with no fallback note.
    const auto hosted = enter (workerRequest());
    EXPECT_EQ (hosted.plannerOptions.gridPolicy, 0);
    const auto onHostGrid = buildSongPlan (hosted.result.trackModel, hosted.plannerOptions);
    EXPECT_EQ (onHostGrid.gridSource, 0) << "observed by the host";
    EXPECT_EQ (onHostGrid.gridPhase, 1'500'000);
    EXPECT_EQ (std::count (onHostGrid.diagnostics.begin(), onHostGrid.diagnostics.end(), fallbackNote), 0);

    // Without host timing the entry asks for grid policy 1. The plan then reports grid source 2,
    // phase 0, a first bar at 0 and exactly one fallback note.
    const auto bare = enter (workerRequest(), *unaligned);
    EXPECT_EQ (bare.plannerOptions.gridPolicy, 1);
    const auto captureRelative = buildSongPlan (bare.result.trackModel, bare.plannerOptions);
    EXPECT_EQ (captureRelative.gridSource, 2);
    EXPECT_EQ (captureRelative.gridPolicy, 1);
    EXPECT_EQ (captureRelative.gridPhase, 0);
    EXPECT_EQ (std::count (captureRelative.diagnostics.begin(), captureRelative.diagnostics.end(), fallbackNote), 1);
    EXPECT_EQ (captureRelative.bars.front().origin, 0);
}
