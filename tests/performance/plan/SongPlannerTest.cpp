// The whole-song planner against an independent reference planner: every case of the
// fixture track model gives the reference's refusal, or its plan row by row with the same
// keys. Also the silence normalisation on its own, and what a variant leaves unchanged.

#include "performance/plan/SongPlanner.h"
#include "performance/plan/PlannerFixture.h"
#include "performance/plan/golden/SongPlanGoldens.h"

#include "analysis/Refusal.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace quellmarks::live;
using test::refusalOf;

namespace
{
// Renders every compared field of a section on one line, so a mismatch message shows which field
// differs. A section with no cluster prints "none".
std::string describe (const PlannedSection& s)
{
    std::ostringstream out;
    out << "section " << s.id << " group " << s.group << " index " << s.sourceIndex << " bars " << s.startBar << "-"
        << s.endBar << " '" << s.type << "' cluster " << (s.cluster ? std::to_string (*s.cluster) : "none") << " "
        << s.intensity << "/" << s.confidence << " [" << s.window.start << ", " << s.window.end << ") dense "
        << s.denseHat << " '" << s.reason << "'";
    return out.str();
}

std::string describe (const PlannedPhrase& p)
{
    std::ostringstream out;
    out << "phrase " << p.id << " section " << p.section << " group " << p.group << " [" << p.window.start << ", "
        << p.window.end << ") " << int (p.targetBars) << " bars, partial " << p.partialStart << p.partialEnd << " '"
        << p.reason << "'";
    return out.str();
}

std::string describe (const PlannedBar& b)
{
    std::ostringstream out;
    out << "bar " << b.id << " detail " << b.detailPhrase << " origin " << b.origin << " [" << b.coverage.start << ", "
        << b.coverage.end << ") partial " << b.partial << " hat " << b.allowOptionalHat;
    return out.str();
}

std::string describe (const MotifGroup& g)
{
    std::ostringstream out;
    out << "group " << g.id << " groove " << g.grooveId << " sections";
    for (const auto s : g.sections)
        out << " " << s;
    out << " '" << g.reason << "'";
    return out.str();
}

// Gives silence ranges and diagnostics a describe overload, so expectRows can compare them the
// same way as the structured rows.
std::string describe (const TimeRange& r)
{
    return "[" + std::to_string (r.start) + ", " + std::to_string (r.end) + ")";
}

std::string describe (const std::string& s)
{
    return s;
}

// Checks the sizes first, then compares the descriptions up to the shorter length, so a missing or
// extra row still lets the differing rows show. The final whole-vector equality catches anything
// the text loses.
template <typename Row> void expectRows (const std::vector<Row>& actual, const std::vector<Row>& expected)
{
    EXPECT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < std::min (actual.size(), expected.size()); ++i)
        EXPECT_EQ (describe (actual[i]), describe (expected[i])) << "row " << i;

    // The descriptions round floats; the rows themselves must be equal.
    EXPECT_TRUE (actual == expected);
}
} // namespace

TEST (SongPlanner, PlansEveryCaseAsTheReferencePlanner)
{
    const auto cases = test::plannerCases();
    // Fixture cases and reference cases are paired by index. The counts, and then each name, must
    // match before any plan is compared.
    ASSERT_EQ (cases.size(), songplangoldens::planCases.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& [name, change] = cases[i];
        const auto& golden = songplangoldens::planCases[i];
        SCOPED_TRACE (name);
        ASSERT_EQ (name, golden.name);

        auto inputs = test::plannerInputs();
        change (inputs);

        // A reference case with a refusal expects the build to throw that text and has no rows to
        // compare.
        if (golden.refusal != nullptr)
        {
            EXPECT_EQ (refusalOf ([&] { inputs.build(); }), golden.refusal);
            continue;
        }

        const auto plan = inputs.build();
        EXPECT_EQ (plan.gridPhase, golden.gridPhase);
        EXPECT_EQ (plan.gridSource, golden.gridSource);
        // These fields are passed through from the options and the model rather than derived, so
        // they are checked against the inputs directly.
        EXPECT_EQ (plan.gridPolicy, inputs.options.gridPolicy);
        EXPECT_EQ (plan.structureFallback, inputs.model.structureFallback);
        EXPECT_EQ (plan.musicalEnd, inputs.model.musicalEnd);
        EXPECT_EQ (plan.mainGrooveId, golden.mainGrooveId);
        expectRows (plan.groups, golden.groups);
        expectRows (plan.sections, golden.sections);
        expectRows (plan.phrases, golden.phrases);
        expectRows (plan.bars, golden.bars);
        expectRows (plan.silence, golden.silence);
        expectRows (plan.diagnostics, golden.diagnostics);

        // The head as bound, under the plan's own key policy and fingerprint.
        auto head = inputs.model.request;
        // Binding writes key policy 3, engine version 2 and the derived performance policy. Every
        // other request field must come through unchanged.
        head.keyPolicy = 3;
        head.engineVersion = 2;
        head.performancePolicy = golden.performancePolicy;
        EXPECT_TRUE (plan.request == head);
        EXPECT_EQ (plan.structuralFingerprint, golden.structuralFingerprint);
        EXPECT_EQ (plan.analysisMetadata, inputs.model.analysisMetadata);

        // Nothing that later steps add is made here.
        EXPECT_EQ (plan.orchestrationPolicy, 0);
        EXPECT_TRUE (plan.orchestration.empty());
        EXPECT_EQ (plan.foundation, FoundationEvidence{});
        EXPECT_EQ (plan.controlResponse, ControlResponse{});
        EXPECT_TRUE (plan.barDecisions.empty());
        EXPECT_TRUE (plan.audibleGrooveHolds.empty());
    }
}

TEST (SongPlanner, NormalizesExplicitSilence)
{
    constexpr auto m = test::million;

    struct Case
    {
        const char* name;
        std::vector<TimeRange> ranges;
        std::vector<TimeRange> expected; // empty with a refusal
        const char* refusal;
    };

    // Ranges are checked against a length of 12 million: an end equal to the length is accepted,
    // while one unit more is refused. Touching ranges join, but overlapping or nested ranges are
    // refused.
    const Case cases[] = {
        {"none", {}, {}, nullptr},
        {"sorted by start, then end",
         {{9 * m, 10 * m}, {2 * m, 3 * m}, {0, m}},
         {{0, m}, {2 * m, 3 * m}, {9 * m, 10 * m}},
         nullptr},
        {"touching ranges join", {{4 * m, 8 * m}, {0, 4 * m}, {8 * m, 9 * m}}, {{0, 9 * m}}, nullptr},
        {"the whole song", {{0, 12 * m}}, {{0, 12 * m}}, nullptr},
        {"empty", {{0, 0}}, {}, "invalid explicit silence range"},
        {"reversed", {{3 * m, 2 * m}}, {}, "invalid explicit silence range"},
        {"before the start", {{-1, m}}, {}, "invalid explicit silence range"},
        {"past the end", {{11 * m, 12 * m + 1}}, {}, "invalid explicit silence range"},
        {"overlapping", {{0, 5 * m}, {4 * m, 6 * m}}, {}, "overlapping explicit silence ranges"},
        {"one inside another", {{m, 2 * m}, {0, 5 * m}}, {}, "overlapping explicit silence ranges"},
        // Sorted first, so the empty range is found before the overlap.
        {"empty inside an overlap", {{0, 5 * m}, {4 * m, 6 * m}, {m, m}}, {}, "invalid explicit silence range"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A refusal case checks only the thrown text.
        if (c.refusal != nullptr)
            EXPECT_EQ (refusalOf ([&] { normalizeSilenceRanges (c.ranges, 12 * m); }), c.refusal);
        else
            EXPECT_EQ (normalizeSilenceRanges (c.ranges, 12 * m), c.expected);
    }
}

TEST (SongPlanner, AVariantPlaysTheSameStructure)
{
    // The variant enters neither the motif identity nor the plan's identity key.
    auto inputs = test::plannerInputs();
    // Builds from the same inputs twice, changing only the variant in between.
    const auto first = inputs.build();
    inputs.model.request.variant = 42;
    const auto second = inputs.build();

    EXPECT_EQ (second.structuralFingerprint, first.structuralFingerprint);
    EXPECT_EQ (second.request.performancePolicy, first.request.performancePolicy);
    EXPECT_EQ (second.groups, first.groups);
    EXPECT_EQ (second.mainGrooveId, first.mainGrooveId);

    // A key change of the capture does move them.
    inputs.model.request.context ^= 1;
    EXPECT_NE (inputs.build().structuralFingerprint, first.structuralFingerprint);
}
