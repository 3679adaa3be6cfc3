// The short fill vocabulary, its basis velocities and the two quality gates.

#include "performance/transitions/ShortFills.h"

#include "../../analysis/Refusal.h"
#include "performance/DrumVocabulary.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace quellmarks::live;
using quellmarks::live::test::refusalOf;

namespace
{
/** Global scope, every cause flag "no", no fallback, consistent measurements. */
AnalysisMetadata consistentMetadata()
{
    AnalysisMetadata m;
    m.confidenceScope = 1;
    m.version = 1;
    m.meterSource = 0;
    m.quiet = 1;
    m.lowDynamicRange = 1;
    m.readIncomplete = 1;
    m.nearFullScalePeak = 1;
    m.fallbackReason = 1;
    // These values pass every numeric check in the gate: peak 0.5 is above 0.01, and range 0.25 is
    // well above both 8 % of the 0.1 rms (0.008) and the 0.0005 floor.
    m.peakMono = 0.5f;
    m.medianRms = 0.1f;
    m.robustRange = 0.25f;
    return m;
}

AnalysisMetadata fullScalePeak (AnalysisMetadata m)
{
    // A near-full-scale peak counts as consistent only when three things agree: the flag reads 2,
    // the peak is above 0.99, and the source is marked low confidence. If any one is missing, the
    // gate reports a contradiction. When all three agree, it passes with the exemption set.
    m.nearFullScalePeak = 2;
    m.peakMono = 0.995f;
    m.sourceLowConfidence = 1;
    return m;
}
} // namespace

// Three families, each a length followed by its hits. Hits in every family are spaced 500'000
// apart. The last family swaps its final two snare hits for instruments 6 and 4.
TEST (ShortFills, VocabularyFamilies)
{
    const auto& v = shortTransitionVocabulary();
    ASSERT_EQ (v.size(), 3u);

    const auto s = instrument::snare;
    const ShortFillFamily expected[] = {
        {1'000'000, {{s, 0, 0}, {s, 500'000, 0}}},
        {2'000'000, {{s, 0, 0}, {s, 500'000, 0}, {s, 1'000'000, 0}, {s, 1'500'000, 0}}},
        {2'000'000, {{s, 0, 0}, {s, 500'000, 0}, {6, 1'000'000, 0}, {4, 1'500'000, 0}}},
    };

    for (size_t family = 0; family < v.size(); ++family)
    {
        SCOPED_TRACE (family);
        EXPECT_EQ (v[family], expected[family]);
    }

    // The vocabulary must be one shared object, so a second call has to return the same address.
    EXPECT_EQ (&shortTransitionVocabulary(), &v);
}

TEST (ShortFills, BasisVelocities)
{
    struct Case
    {
        uint8_t instrument, role;
        int velocity; // -1 refused
    };

    // Only the seven listed instrument/role pairs have a velocity. Every other pair, including an
    // instrument in the vocabulary paired with a role not listed for it, must be refused.
    const Case cases[] = {
        {1, 0, 104}, {1, 3, 82}, {4, 0, 100}, {5, 0, 100}, {6, 0, 100}, {5, 3, 82}, {7, 1, 82},
        {0, 0, -1},  {0, 1, -1}, {0, 3, -1},  {1, 1, -1},  {4, 3, -1},  {6, 3, -1}, {7, 0, -1},
        {2, 1, -1},  {2, 3, -1}, {3, 0, -1},  {8, 1, -1},  {5, 1, -1},
    };

    for (const auto& c : cases)
    {
        // The uint8_t fields are cast to int so the trace prints them as numbers rather than as
        // characters.
        SCOPED_TRACE (testing::Message() << "instrument " << int (c.instrument) << " role " << int (c.role));

        if (c.velocity < 0)
            EXPECT_EQ (refusalOf ([&] { shortFillVelocity (c.instrument, c.role); }),
                       "instrument/role outside short transition vocabulary");
        else
            EXPECT_EQ (shortFillVelocity (c.instrument, c.role), c.velocity);
    }

    // The basis velocity for instrument 1, role 0 (104) must match the prototype velocity, not a
    // separately kept copy.
    EXPECT_EQ (shortFillVelocity (1, 0), prototypeVelocity (1, 0));
}

TEST (ShortFills, TypedQualityGate)
{
    using Change = std::function<void (AnalysisMetadata&)>;

    const auto scope = "typed quality: unknown confidence scope or quality cause; fills blocked";
    const auto quiet = "typed quality: quiet capture; fills blocked";
    const auto dynamics = "typed quality: low internal dynamics (including combined peak); fills blocked";
    const auto read = "typed quality: incomplete audio read; fills blocked";
    const auto fallback = "typed quality: fallback or unknown quality cause; fills blocked";
    const auto unknown = "typed quality: incomplete/unknown quality cause; fills blocked";
    const auto contradictory = "typed quality: contradictory quality cause or low-confidence flag; fills blocked";

    struct Case
    {
        const char* name;
        bool peak; // start from the near-full-scale metadata
        Change change;
        const char* reason;
        bool exemption;
    };

    // The cases show the coding used by the cause fields: 1 passes, 2 names its cause, and 0 is
    // reported as unknown. In each blocking case, the exemption stays false.
    const Case cases[] = {
        {"consistent", false, [] (AnalysisMetadata&) {}, "", false},
        {"peak exemption", true, [] (AnalysisMetadata&) {}, "", true},
        {"contradictory peak", true, [] (AnalysisMetadata& m) { m.peakMono = 0.99f; }, contradictory, false},
        {"peak without its flag", false, [] (AnalysisMetadata& m) { m.peakMono = 0.995f; }, contradictory, false},
        {"low confidence without a peak", false, [] (AnalysisMetadata& m) { m.sourceLowConfidence = 1; }, contradictory,
         false},
        {"peak without low confidence", true, [] (AnalysisMetadata& m) { m.sourceLowConfidence = 0; }, contradictory,
         false},
        {"peak below 0.01", false, [] (AnalysisMetadata& m) { m.peakMono = 0.0099f; }, contradictory, false},
        {"peak at 0.01", false, [] (AnalysisMetadata& m) { m.peakMono = 0.01f; }, "", false},
        {"range below 8 % of rms", false, [] (AnalysisMetadata& m) { m.robustRange = 0.0079f; }, contradictory, false},
        {"range at 8 % of rms", false, [] (AnalysisMetadata& m) { m.robustRange = 0.08f * 0.1f; }, "", false},
        {"range below the floor", false,
         [] (AnalysisMetadata& m)
         {
             // With zero rms, the 8 % bound is zero, so only the 0.0005 floor decides. Here 0.0004
             // falls below it and is reported as contradictory.
             m.medianRms = 0.0f;
             m.robustRange = 0.0004f;
         },
         contradictory, false},
        {"range at the floor", false,
         [] (AnalysisMetadata& m)
         {
             m.medianRms = 0.0f;
             m.robustRange = 0.0005f;
         },
         "", false},
        {"unknown scope", false, [] (AnalysisMetadata& m) { m.confidenceScope = 0; }, scope, false},
        {"calibrated", false, [] (AnalysisMetadata& m) { m.calibrated = 1; }, scope, false},
        {"version 2", true, [] (AnalysisMetadata& m) { m.version = 2; }, scope, false},
        {"quiet", false, [] (AnalysisMetadata& m) { m.quiet = 2; }, quiet, false},
        {"quiet before low dynamics", false,
         [] (AnalysisMetadata& m)
         {
             // When both quiet and low dynamics are flagged, only the quiet reason is reported.
             // This shows that quiet is checked first.
             m.quiet = 2;
             m.lowDynamicRange = 2;
         },
         quiet, false},
        {"low dynamics", false, [] (AnalysisMetadata& m) { m.lowDynamicRange = 2; }, dynamics, false},
        {"incomplete read", false, [] (AnalysisMetadata& m) { m.readIncomplete = 2; }, read, false},
        {"fallback reason", false, [] (AnalysisMetadata& m) { m.fallbackReason = 2; }, fallback, false},
        {"fallback reason unknown", false, [] (AnalysisMetadata& m) { m.fallbackReason = 0; }, fallback, false},
        {"quiet unknown", false, [] (AnalysisMetadata& m) { m.quiet = 0; }, unknown, false},
        {"read unknown", false, [] (AnalysisMetadata& m) { m.readIncomplete = 0; }, unknown, false},
        {"peak flag unknown", false, [] (AnalysisMetadata& m) { m.nearFullScalePeak = 0; }, unknown, false},
        {"no peak", false, [] (AnalysisMetadata& m) { m.peakMono.reset(); }, unknown, false},
        {"no rms", false, [] (AnalysisMetadata& m) { m.medianRms.reset(); }, unknown, false},
        {"no range", false, [] (AnalysisMetadata& m) { m.robustRange.reset(); }, unknown, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from the ordinary or the full-scale-peak metadata and then applies its
        // single change.
        auto m = c.peak ? fullScalePeak (consistentMetadata()) : consistentMetadata();
        c.change (m);
        // An empty reason means fills are allowed. The exemption flag is true only in the
        // consistent full-scale-peak case.
        EXPECT_EQ (typedQualityBlockReason (m), (QualityGate{c.exemption, c.reason}));
    }
}

TEST (ShortFills, FallbackClaimGate)
{
    using Change = std::function<void (SongPlan&)>;

    // The base plan below uses exactly this metadata, so an unchanged plan must return this gate,
    // exemption included.
    const auto typed = typedQualityBlockReason (fullScalePeak (consistentMetadata()));
    ASSERT_EQ (typed, (QualityGate{true, ""}));

    struct Case
    {
        const char* name;
        Change change;
        QualityGate gate;
    };

    // Grid source 2 and structure fallback share one reason, and tempo source 2 and meter source 2
    // share another.
    const QualityGate unknownGrid{false, "unknown grid or fallback structure"};
    const QualityGate fallbackTempo{false, "fallback tempo or meter"};

    const Case cases[] = {
        {"typed pass with exemption", [] (SongPlan&) {}, typed},
        {"grid source 2", [] (SongPlan& p) { p.gridSource = 2; }, unknownGrid},
        {"grid source 2 without typed analysis",
         [] (SongPlan& p)
         {
             // The grid reason still appears with untyped analysis, so the grid check runs before
             // the untyped shortcut.
             p.gridSource = 2;
             p.request.analysisPolicy = 0;
         },
         unknownGrid},
        {"fallback structure", [] (SongPlan& p) { p.structureFallback = true; }, unknownGrid},
        {"untyped", [] (SongPlan& p) { p.request.analysisPolicy = 0; }, {}},
        {"untyped with blocking metadata",
         [] (SongPlan& p)
         {
             // With analysis policy 0, the typed metadata is never consulted. A quiet flag of 2
             // therefore still yields the default gate: no exemption and no reason.
             p.request.analysisPolicy = 0;
             p.analysisMetadata.quiet = 2;
         },
         {}},
        {"fallback tempo", [] (SongPlan& p) { p.request.tempoSource = 2; }, fallbackTempo},
        {"fallback meter", [] (SongPlan& p) { p.analysisMetadata.meterSource = 2; }, fallbackTempo},
        {"typed block",
         [] (SongPlan& p) { p.analysisMetadata.peakMono = 0.99f; },
         {false, "typed quality: contradictory quality cause or low-confidence flag; fills blocked"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The base plan is typed, has grid source 0 and tempo source 0, and carries the
        // full-scale-peak metadata, which passes with the exemption. Each case breaks exactly one
        // of these conditions.
        SongPlan plan;
        plan.gridSource = 0;
        plan.request.analysisPolicy = 1;
        plan.request.tempoSource = 0;
        plan.analysisMetadata = fullScalePeak (consistentMetadata());
        c.change (plan);
        // When no fallback claim applies to a typed plan, the typed quality gate is returned
        // unchanged, as the last case's contradictory reason shows.
        EXPECT_EQ (fallbackClaimReason (plan), c.gate);
    }
}
