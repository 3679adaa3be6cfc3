// The plan report: the whole second-pass document against a reference written from its key
// tables, the first pass as the front of the second, the members the expression controls,
// the identity and analysis policies and the foundation policies put in or leave out, and
// the refusals that end the report.

#include "performance/reports/PlanReport.h"

#include "JsonDocuments.h"
#include "PlanReportFixture.h"
#include "analysis/Refusal.h"
#include "performance/OutputTargets.h"
#include "performance/reports/ReportValues.h"
#include "performance/transitions/GrooveMaterializer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using test::keysOf;
using test::refusalOf;

namespace
{
// Set at or above 2^63, so the report has to write it as an unsigned value; the reference test
// checks its full decimal form.
constexpr uint64_t foundationFingerprint = 0xFEDCBA9876543210ull;

/** One run's records, to be varied by a test. */
struct RunRecords : OfflinePerformance
{
    // Each record is built from the one before it: the transition plan first, then the song plan
    // taken from it, the track model bound to that song plan, and the expression over the
    // transition plan. Tests edit single members after construction, so one record can be made to
    // disagree with the others.
    RunRecords()
    {
        // The member of the same name hides the namespace constant, so the global one needs the
        // leading qualifier.
        foundationFingerprint = ::foundationFingerprint;
        transitionPlan = test::reportRunTransitionPlan();
        songPlan = transitionPlan.songPlan;
        trackModel = test::reportTrackModel (songPlan);
        expression = test::reportExpression (transitionPlan);
    }

    // The first pass is built only from the transition plan and the expression. It is reparsed so
    // tests compare what a reader of the JSON text would get.
    juce::var firstPass() const { return test::reparsed (buildExpressionJson ("offline", transitionPlan, expression)); }

    // The second pass reads every record of the run, including the song plan, track model and
    // foundation fingerprint that the first pass ignores.
    juce::var document() const { return test::reparsed (buildPlanJson ("offline", *this)); }
};

// These are the first-pass keys in order, before the optional "expressionControls" and the closing
// "attempts". The controls test appends those two itself.
const std::vector<std::string> firstPassKeys{
    "basis",           "identity",      "variation", "policy", "keyPolicy",    "engineVersion", "expressionVersion",
    "dynamicsVersion", "timingVersion", "dynamics",  "timing", "globalDivisor"};

/** Legacy identity and analysis in the expressed head only. */
void legacyExpressedHead (RunRecords& run)
{
    // Only the expressed request goes back to zero identity and analysis policies. The policy
    // table expects this to drop "musicalIdentity" from the document.
    auto& head = run.expression.expressed.request;
    head.identityPolicy = 0;
    head.analysisPolicy = 0;
    head.analysisMetadataFingerprint = 0;
    head.configurationVersion = 1;
}
} // namespace

// The reference file does not hold the boundary decisions. They are filled in from the groove
// materialised out of the transition plan's song plan, then the whole document is compared.
TEST (PlanReport, MatchesTheReferenceDocument)
{
    const RunRecords run;
    const auto golden = test::goldenDocument (
        "plan_report.json",
        {{"boundaryDecisions", test::grooveDecisionsJson (materializeGroove (run.transitionPlan.songPlan))}});
    const auto document = run.document();
    // An empty difference string means the documents match member for member.
    EXPECT_EQ (test::jsonDifference (golden, document), "");

    // Keys at and above 2^63 keep their full unsigned value.
    EXPECT_EQ (document["foundationFingerprint"].toString(), "18364758544493064720");
    // Both values are above 2^63; reading them as signed 64-bit numbers would print negative text.
    EXPECT_EQ (document["adapter"]["endDeviationDenominator"].toString(), "9223372036854775813");
}

TEST (PlanReport, TheFirstPassIsTheFrontOfTheSecond)
{
    const RunRecords run;
    const auto first = run.firstPass();
    const auto second = run.document();

    auto keys = keysOf (first);
    // The second pass keeps the first pass's keys in the same order and appends exactly four, in
    // this order.
    EXPECT_EQ (keysOf (second).size(), keys.size() + 4);
    for (const auto* k : {"foundationFingerprint", "musicalIdentity", "audioEvidence", "adapter"})
        keys.push_back (k);
    EXPECT_EQ (keysOf (second), keys);

    // Each shared member must also be identical in value, not just present.
    for (const auto& key : keysOf (first))
    {
        SCOPED_TRACE (key);
        const juce::Identifier id (key);
        EXPECT_EQ (test::jsonDifference (first[id], second[id]), "");
    }
}

TEST (PlanReport, ExpressionControlsOnlyOffNeutral)
{
    struct Case
    {
        uint16_t timing, fillStyle;
    };
    // 500/500 is neutral and leaves the controls out. One step off neutral in either control, or
    // both at their extremes, puts them in.
    for (const auto& c : {Case{500, 500}, Case{500, 499}, Case{499, 500}, Case{0, 1000}})
    {
        SCOPED_TRACE (::testing::Message() << c.timing << "/" << c.fillStyle);
        RunRecords run;
        run.expression.timingControl = c.timing;
        run.expression.fillStyleControl = c.fillStyle;
        const auto first = run.firstPass();

        // The block appears when either control is off 500, e.g. 500/499 → present, 500/500 →
        // absent.
        const auto present = c.timing != 500 || c.fillStyle != 500;
        auto keys = firstPassKeys;
        if (present)
            keys.push_back ("expressionControls");
        // "attempts" closes the first pass whether or not the controls block is written.
        keys.push_back ("attempts");
        EXPECT_EQ (keysOf (first), keys);

        if (present)
        {
            const auto controls = first["expressionControls"];
            EXPECT_EQ (keysOf (controls), (std::vector<std::string>{"version", "timing", "fillStyle", "timingDivisor",
                                                                    "fillStyleRejected"}));
            EXPECT_EQ ((int)controls["timing"], c.timing);
            EXPECT_EQ ((int)controls["fillStyle"], c.fillStyle);
        }
    }
}

TEST (PlanReport, RunMembersFollowIdentityAnalysisAndFoundationPolicies)
{
    struct Case
    {
        const char* name;
        std::function<void (RunRecords&)> change;
        bool identity;
        int projectionVersion;
        bool analysisTrailer;
        std::vector<std::string> evidenceKeys; // empty: no "audioEvidence"
    };

    // These are the members written for terminal evidence. Return and continuity policies each
    // extend the list, and the fixture's rhythm policy 3 writes all three groups.
    const std::vector<std::string> terminal{"rhythmPolicy",
                                            "endPolicy",
                                            "evidenceHex",
                                            "audioFingerprint",
                                            "lastActiveFrameExclusive",
                                            "sampleRate",
                                            "captureFrames",
                                            "lastActiveMicroQn",
                                            "detectedEndMicroQn",
                                            "terminalSilence",
                                            "selectedEndMicroQn",
                                            "spaceAmount",
                                            "windows"};
    auto withReturns = terminal;
    for (const auto* k : {"returnPolicy", "returnProbes", "returnDecisions"})
        withReturns.push_back (k);
    auto withContinuity = withReturns;
    withContinuity.push_back ("continuityPolicy");
    withContinuity.push_back ("continuity");

    // Each case gets a changer that sets both foundation policies. With rhythm 0 the windows are
    // also emptied, so the written list must come out empty.
    const auto setFoundation = [] (uint8_t rhythm, uint8_t end)
    {
        return [=] (RunRecords& run)
        {
            run.songPlan.foundation.rhythmPolicy = rhythm;
            run.songPlan.foundation.endPolicy = end;
            if (rhythm == 0)
                run.songPlan.foundation.windows.clear(); // nothing is measured without a rhythm policy
        };
    };

    // Rhythm/end 0/0 gives no evidence block, 0/1 and 1/0 give the terminal keys, 2/1 adds
    // returns, and the fixture's 3/1 adds continuity. A legacy analysis drops the analysis trailer
    // and lowers the projection version from 2 to 1.
    const Case cases[]{
        {"the fixture", [] (RunRecords&) {}, true, 2, true, withContinuity},
        {"legacy identity", legacyExpressedHead, false, 0, false, withContinuity},
        {"separated identity over a legacy analysis",
         [] (RunRecords& run)
         {
             run.songPlan.request.analysisPolicy = 0;
             run.songPlan.request.analysisMetadataFingerprint = 0;
         },
         true, 1, false, withContinuity},
        {"no foundation policies", setFoundation (0, 0), true, 2, true, {}},
        {"the end policy alone", setFoundation (0, 1), true, 2, true, terminal},
        {"terminal evidence", setFoundation (1, 0), true, 2, true, terminal},
        {"return decisions", setFoundation (2, 1), true, 2, true, withReturns},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RunRecords run;
        c.change (run);
        const auto document = run.document();

        // The expected order is: first-pass keys, fingerprint, then identity and evidence when
        // present, and the adapter last.
        auto keys = keysOf (run.firstPass());
        keys.push_back ("foundationFingerprint");
        if (c.identity)
            keys.push_back ("musicalIdentity");
        if (!c.evidenceKeys.empty())
            keys.push_back ("audioEvidence");
        keys.push_back ("adapter");
        EXPECT_EQ (keysOf (document), keys);

        if (c.identity)
        {
            std::vector<std::string> identityKeys{
                "policy",   "motifVersion", "variationVersion", "ownerVersion",  "projectionVersion", "samplerPolicy",
                "motifKey", "variationKey", "musicalPlanKey",   "projectionHex", "bindingTrailerHex"};
            if (c.analysisTrailer)
                identityKeys.push_back ("analysisBindingTrailerHex");
            for (const auto* k : {"groupOwners", "phraseOwners", "transitionOwners"})
                identityKeys.push_back (k);
            EXPECT_EQ (keysOf (document["musicalIdentity"]), identityKeys);
            EXPECT_EQ ((int)document["musicalIdentity"]["projectionVersion"], c.projectionVersion);
        }

        if (!c.evidenceKeys.empty())
        {
            const auto evidence = document["audioEvidence"];
            EXPECT_EQ (keysOf (evidence), c.evidenceKeys);
            // The hex is compared with an encoding of the foundation as this case changed it, so
            // the written evidence must follow the run's records.
            EXPECT_EQ (evidence["evidenceHex"].toString().toStdString(),
                       toLowerHex (encodeFoundationEvidence (run.songPlan.foundation)));
            if (run.songPlan.foundation.rhythmPolicy == 0)
            {
                EXPECT_EQ (evidence["windows"].getArray()->size(), 0);
            }
        }
    }
}

TEST (PlanReport, AbsentOptionalsOfTheModelAreNull)
{
    RunRecords run;
    // Reset optionals must still be written as null rather than left out, while emptied lists stay
    // as empty arrays.
    run.trackModel.requestedEnd.reset();
    run.trackModel.partialFirst.reset();
    run.trackModel.partialLast.reset();
    run.trackModel.captureBars.clear();
    run.trackModel.diagnostics.clear();

    const auto adapter = run.document()["adapter"];
    for (const auto* key : {"requestedEnd", "partialFirst", "partialLast"})
        EXPECT_EQ (test::formOf (adapter[key]), "null") << key;
    EXPECT_EQ (adapter["captureBars"].getArray()->size(), 0);
    EXPECT_EQ (adapter["diagnostics"].getArray()->size(), 0);
}

// Each change must make building the document throw. refusalOf yields the message, which must be
// the exact expected refusal.
TEST (PlanReport, RefusalsEndTheReport)
{
    struct Case
    {
        const char* name;
        std::function<void (RunRecords&)> change;
        std::string refusal;
    };
    const Case cases[]{
        {"the transition request before the expressed one",
         [] (RunRecords& run)
         {
             // Both requests are broken here. The transition refusal is expected, so the
             // transition request is checked before the expressed one.
             run.transitionPlan.request.transitionPolicy = 0;
             run.expression.expressed.request.keyPolicy = 9;
         },
         "Transition policy requires explicit key policy v4"},
        {"an unkeyable expressed request",
         [] (RunRecords& run) { run.expression.expressed.request.expressionPolicy = 0; },
         "Expression policy requires explicit key policy v5"},
        {"motif keys of a foreign feel", [] (RunRecords& run) { run.songPlan.request.feel = 1; },
         "Invalid musical identity seed/style/feel/meter"},
        {"a group without sections",
         [] (RunRecords& run) {
             // A group with an empty section list cannot name an owner for its choice.
             run.songPlan.groups.push_back ({5, 0, {}, "empty"});
         },
         "group choice owner missing"},
        {"a transition changed after planning",
         [] (RunRecords& run) { run.transitionPlan.transitions[0].targetSection = 99; },
         "transition plan changed or contradicts qualification/ownership/landing policy"},
        {"a transition plan its song plan's validator refuses",
         [] (RunRecords& run) { run.transitionPlan.songPlan.structuralFingerprint ^= 1; },
         "plan changed after whole-song planning; rebuild explicitly"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RunRecords run;
        c.change (run);
        EXPECT_EQ (refusalOf ([&] { run.document(); }), c.refusal);
    }
}

TEST (PlanReport, StoredWithOneClosingLineFeed)
{
    // Storing goes through a scratch folder so the written file can be read back as raw bytes.
    test::ScratchFolder scratch;
    const auto path = scratch.path ("take.plan.json");
    const RunRecords run;
    storeJsonReport (buildPlanJson ("offline", run), path, "Cannot write performance reports");

    const auto text = test::contentOf (path);
    // At least three bytes are needed before taking the last three as the tail.
    ASSERT_GT (text.size(), 2u);
    // The file ends with the closing brace and exactly one line feed. A second line feed would
    // make the tail "}\n\n".
    EXPECT_EQ (text.substr (text.size() - 3), "\n}\n");
    // Parsing the stored text must give back the same document that was built in memory.
    EXPECT_EQ (test::jsonDifference (run.document(),
                                     juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int)text.size()))),
               "");
}
