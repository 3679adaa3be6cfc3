/*
 * Scores each BarContext into a BarDescriptor and ranks bars into a BarDescriptorSummary.
 * buildBarDescriptor computes arrangement weight, restraint, groove continuity, cadence pressure,
 * fill and accent opportunity, drive, drive margin and reliability in a fixed order, with later
 * scores reading earlier ones. A quiet-section score pulls several of them down, and a
 * dense-section flag caps restraint and raises drive. summarizeBarDescriptors takes series
 * statistics of drive, margin and reliability, and up to five bar numbers for each ranked list,
 * with ties going to the lower bar.
 */
#include "BarDescriptors.h"

#include "BarContextPlan.h"
#include "ClampUnit.h"

#include <algorithm>
#include <cmath>

namespace quellmarks::live
{

namespace
{
constexpr size_t rankedBarCount = 5;

/** The bar's values under the names the scores use; P, Q and S stay unclamped for the
    comparisons. */
struct BarScores
{
    explicit BarScores (const BarContext& x)
        : F (clampUnit (x.fullness)), A (clampUnit (x.activity)), L (clampUnit (x.lowPulse)), D (clampUnit (x.density)),
          T (clampUnit (x.texture)), E (clampUnit (x.intensity)), P (x.progress), Pu (clampUnit (x.progress)),
          Q (x.phrasePosition), S (x.transitionStrength), Su (clampUnit (x.transitionStrength)),
          N (clampUnit (x.sectionNovelty)), C (x.confidence.overall()), r (x.barsRemaining)
    {
    }

    float F, A, L, D, T, E, P, Pu, Q, S, Su, N, C;
    int32_t r;
};

bool isIntroOrOutro (const juce::String& label)
{
    return label == "intro" || label == "outro";
}

// Candidates arrive by value and only the first five are put in order. Equal values order by
// ascending bar, so the lists are deterministic.
std::vector<int32_t> rankBars (std::vector<const BarDescriptor*> candidates, float BarDescriptor::*field,
                               bool largestFirst)
{
    const auto before = [field, largestFirst] (const BarDescriptor* a, const BarDescriptor* b)
    {
        const auto x = a->*field;
        const auto y = b->*field;

        if (x != y)
            return largestFirst ? x > y : x < y;

        return a->bar < b->bar;
    };

    const auto count = std::min (candidates.size(), rankedBarCount);
    std::partial_sort (candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t> (count), candidates.end(),
                       before);

    std::vector<int32_t> bars;
    bars.reserve (count);

    for (size_t i = 0; i < count; ++i)
        bars.push_back (candidates[i]->bar);

    return bars;
}

std::vector<float> fieldSeries (const std::vector<BarDescriptor>& descriptors, float BarDescriptor::*field)
{
    std::vector<float> values;
    values.reserve (descriptors.size());

    for (const auto& d : descriptors)
        values.push_back (d.*field);

    return values;
}
} // namespace

// Matches the tidied label only, with no synonyms, so a raw "chorus" gets the default 0.5. A build
// at progress 0.5 gets 0.63, and an outro at progress 1 gets 0.26.
float sectionTypeWeight (const juce::String& type, float progress)
{
    const auto label = tidySectionLabel (type);

    if (label == "intro")
        return clampUnit (0.18f * progress + 0.28f);
    if (label == "build")
        return clampUnit (0.3f * progress + 0.48f);
    if (label == "drop")
        return 0.82f;
    if (label == "break")
        return 0.22f;
    if (label == "outro")
        return clampUnit (0.42f - 0.16f * progress);
    if (label == "verse-variant")
        return 0.58f;

    return 0.5f;
}

float quietSectionScore (const BarContext& x)
{
    const BarScores s (x);
    const auto label = tidySectionLabel (x.type);

    const bool a = s.F <= 0.1f && s.L <= 0.1f;
    const bool b = s.F <= 0.12f && s.L <= 0.08f && s.A <= 0.28f;
    const bool c = label == "break" || (isIntroOrOutro (label) && (x.intensity <= 0.22f || a || b));
    const bool d = x.intensity <= 0.18f && s.F <= 0.08f && s.L <= 0.06f && s.A <= 0.18f && s.D <= 0.08f && s.T <= 0.08f;

    // A bar whose overall confidence is below 0.46 is never scored quiet, however empty it
    // measures.
    if (s.C < 0.46f)
        return 0.0f;

    // A bar is fully quiet if every measure is near silent, or if its label fits (break, or a
    // faint intro or outro) and its fullness, low pulse and activity, or its density and texture,
    // are low.
    if (d || (c && (a || b || (s.D <= 0.1f && s.T <= 0.1f))))
        return 1.0f;

    // A sparse intro or outro that missed the full test above is still partly quiet, at 0.72.
    if (isIntroOrOutro (label) && s.F <= 0.16f && s.L <= 0.12f)
        return 0.72f;

    return 0.0f;
}

bool isDenseSection (const BarContext& x)
{
    const BarScores s (x);
    const auto label = tidySectionLabel (x.type);
    const bool busyLabel = label == "drop" || label == "build" || label == "verse" || label == "verse-variant";

    // Holds only on a section's first bar (progress at most 0.01), for busy labels with confident,
    // full and active measures and either a strong transition or intensity of at least 0.65.
    return busyLabel && !(s.P > 0.01f) && s.C >= 0.5f && s.F >= 0.42f && s.L >= 0.24f && s.A >= 0.24f &&
           (s.S >= 0.28f || x.intensity >= 0.65f);
}

BarDescriptor buildBarDescriptor (const BarContext& x, bool usedFallbackStructure, bool lowConfidence)
{
    const BarScores s (x);
    const auto W = sectionTypeWeight (x.type, s.P);
    const auto Z = quietSectionScore (x);
    const auto dense = isDenseSection (x);

    BarDescriptor d;
    d.bar = x.bar;
    d.fullness = s.F;

    d.arrangementWeight = clampUnit (0.62f * s.E + 0.28f * W + 0.1f * s.Pu);

    d.restraint = clampUnit (std::max (0.68f * s.T, 0.72f * s.D) + 0.12f * s.D + 0.1f * s.T +
                             (s.C < 0.55f ? 0.1f : 0.0f) + 0.72f * Z);
    // A dense first bar keeps restraint at or below 0.58 however heavy its density and texture.
    if (dense)
        d.restraint = std::min (d.restraint, 0.58f);

    d.grooveContinuity = clampUnit (0.55f * s.N + 0.25f * (1.0f - std::fabs (s.L - s.A)) + 0.1f * s.L + 0.1f * s.A);

    d.cadencePressure =
        clampUnit (0.28f * s.Pu + 0.42f * s.Su + (s.r <= 1 ? 0.18f : 0.0f) + (s.Q >= 0.65f ? 0.12f : 0.0f));

    // Reads cadencePressure and restraint, so it must follow both. Full quietness (Z = 1)
    // subtracts 0.35.
    d.fillOpportunity = clampUnit ((s.r <= 1 ? 0.22f : 0.0f) + (s.Q >= 0.74f ? 0.36f : 0.04f) + 0.24f * s.Su +
                                   0.12f * d.cadencePressure - 0.1f * d.restraint - 0.35f * Z);

    d.accentOpportunity =
        clampUnit ((s.S >= 0.55f ? 0.42f * s.Su : 0.18f * s.Su) + (s.P <= 0.01f ? 0.42f : 0.0f) -
                   (s.Q > 0.2f ? 0.18f : 0.0f) - 0.08f * d.restraint - 0.4f * Z + (dense ? 0.18f : 0.0f));

    // Drive reads every score computed before it, so this order is fixed. A fully quiet bar loses
    // 0.62 here.
    d.drive = clampUnit (0.2f * d.cadencePressure + 0.5f * d.arrangementWeight + 0.15f * d.fillOpportunity +
                         0.12f * d.accentOpportunity + 0.03f * d.grooveContinuity - 0.22f * d.restraint - 0.62f * Z);
    // On a dense bar, drive is raised to at least this floor, which starts at 0.38.
    if (dense)
        d.drive = std::max (d.drive, clampUnit (0.24f * s.F + 0.38f + 0.18f * s.L + 0.12f * s.A + 0.12f * s.Su));

    // Positive margin means drive exceeds fullness, and such bars feed pushBars. Negative margins
    // feed holdBars.
    d.driveMargin = clampSigned (d.drive - s.F);

    // G rewards phrase ends and section starts, and H rewards agreement between arrangement weight
    // and drive. Fallback structure and low confidence subtract 0.18 and 0.1.
    const auto G = clampUnit (0.2f * s.Su + 0.55f + ((s.Q >= 0.74f || s.P <= 0.01f) ? 0.12f : 0.0f));
    const auto H = clampUnit (1.0f - std::fabs (d.arrangementWeight - d.drive));
    d.reliability = clampUnit (0.2f * clampUnit (x.confidence.structure) + 0.5f * s.C + 0.15f * G + 0.15f * H -
                               (usedFallbackStructure ? 0.18f : 0.0f) - (lowConfidence ? 0.1f : 0.0f));

    return d;
}

std::vector<BarDescriptor> buildBarDescriptors (const std::vector<BarContext>& bars, bool usedFallbackStructure,
                                                bool lowConfidence)
{
    std::vector<BarDescriptor> descriptors;
    descriptors.reserve (bars.size());

    for (const auto& bar : bars)
        descriptors.push_back (buildBarDescriptor (bar, usedFallbackStructure, lowConfidence));

    return descriptors;
}

// A margin of exactly 0 joins neither list. Push ranks the largest margins first, and hold the
// most negative first.
std::vector<int32_t> barsBySign (const std::vector<BarDescriptor>& descriptors, bool positive)
{
    std::vector<const BarDescriptor*> candidates;

    for (const auto& d : descriptors)
        if (positive ? d.driveMargin > 0.0f : d.driveMargin < 0.0f)
            candidates.push_back (&d);

    return rankBars (std::move (candidates), &BarDescriptor::driveMargin, positive);
}

std::vector<int32_t> topBarsByField (const std::vector<BarDescriptor>& descriptors, float BarDescriptor::*field,
                                     bool largestFirst)
{
    std::vector<const BarDescriptor*> candidates;
    candidates.reserve (descriptors.size());

    for (const auto& d : descriptors)
        candidates.push_back (&d);

    return rankBars (std::move (candidates), field, largestFirst);
}

BarDescriptorSummary summarizeBarDescriptors (const std::vector<BarDescriptor>& descriptors)
{
    BarDescriptorSummary summary;
    summary.driveStats = unitSeriesStats (fieldSeries (descriptors, &BarDescriptor::drive));
    summary.driveMarginStats = signedSeriesStats (fieldSeries (descriptors, &BarDescriptor::driveMargin));
    summary.reliabilityStats = unitSeriesStats (fieldSeries (descriptors, &BarDescriptor::reliability));

    summary.pushBars = barsBySign (descriptors, true);
    summary.holdBars = barsBySign (descriptors, false);
    summary.restraintBars = topBarsByField (descriptors, &BarDescriptor::restraint, true);
    summary.fillBars = topBarsByField (descriptors, &BarDescriptor::fillOpportunity, true);
    summary.accentBars = topBarsByField (descriptors, &BarDescriptor::accentOpportunity, true);
    // Ranked ascending, so the five least reliable bars come first.
    summary.leastReliableBars = topBarsByField (descriptors, &BarDescriptor::reliability, false);
    return summary;
}

} // namespace quellmarks::live
