/*
 * Turns an analysis result and a list of sections into a BarContextPlan: one PlanSection per
 * section, one BarContext per bar, series statistics, and bar descriptors. buildBarContextPlan
 * first derives plan-wide confidences from the fallback and low-confidence flags. For each bar it
 * then finds the section and builds the context, using the analysis's feature row when one exists
 * for that bar and otherwise shaping the features from the section's intensity and label. Section
 * ranges are widened to 64 bits so that hand-made bounds cannot overflow, and out-of-range values
 * are clamped rather than refused. Statistics and descriptors are computed only after every bar
 * exists, because they read the finished bars.
 */
#include "BarContextPlan.h"

#include "ClampUnit.h"
#include "Fnv1a.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace quellmarks::live
{

namespace
{
/** A section's bar range in 64 bits: hand-made sections may sit anywhere in int32, and
    their lengths and offsets must not wrap. */
struct BarSpan
{
    explicit BarSpan (const SectionRecord& section) : start (section.start), end (section.end) {}

    int64_t start;
    int64_t end;
    int64_t length() const noexcept { return end - start; }
};

// Caps at INT32_MAX, so makePlanSection's start + 1 cannot wrap when start is already the largest
// bar.
int32_t saturatedBar (int64_t bar) noexcept
{
    return static_cast<int32_t> (std::min<int64_t> (bar, std::numeric_limits<int32_t>::max()));
}
} // namespace

ConfidenceBreakdown analysisConfidence (const AnalysisResult& analysis)
{
    // Fallback structure costs 0.3 and low confidence 0.25. With both set, analysis = 0.30,
    // structure = 0.78 − 0.3 − 0.1875 = 0.2925, and expectation = 0.62 − 0.15 − 0.125 = 0.345.
    const auto f = analysis.usedFallbackStructure ? 0.3f : 0.0f;
    const auto w = analysis.lowConfidence ? 0.25f : 0.0f;

    ConfidenceBreakdown c;
    c.analysis = clampUnit (0.85f - f - w);
    c.structure = clampUnit (0.78f - f - 0.75f * w);
    c.timing = analysis.totalBars >= 1 ? 0.86f : 0.0f;
    c.expectation = clampUnit (0.62f - 0.5f * f - 0.5f * w);
    return c;
}

juce::String tidySectionLabel (const juce::String& label)
{
    return label.trim().toLowerCase().replace ("_", "-").replace (" ", "-");
}

juce::String normalizeSectionLabel (const juce::String& label)
{
    const auto tidy = tidySectionLabel (label);

    // The label is tidied before matching, so "Pre_Chorus" becomes "pre-chorus" and then "build".
    // A label of only spaces trims to empty and becomes "verse".
    if (tidy == "pre-chorus" || tidy == "prechorus")
        return "build";
    if (tidy == "chorus")
        return "drop";
    if (tidy.isEmpty())
        return "verse";

    return tidy;
}

uint32_t sectionSignature (const SectionRecord& section)
{
    // For example "drop|2|16|32". The hash runs over the UTF-8 bytes, so the same section always
    // gets the same signature.
    const auto text = normalizeSectionLabel (section.type) + "|" + juce::String (section.cluster) + "|" +
                      juce::String (section.start) + "|" + juce::String (section.end);

    return fnv1a32 (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

float phrasePosition (const SectionRecord& section, int32_t bar)
{
    const BarSpan span (section);
    // Section 16..32 gives period 8, so bar 21 is step 5 and yields 5/7 ≈ 0.714. Section 4..12 has
    // length 8 but an unaligned start, so it gets period 4, and bar 7 (step 3) yields 1.0. A bar
    // before the start counts as step 0.
    const int64_t period = span.length() >= 8 && span.start % 8 == 0 && span.length() % 8 == 0 ? 8 : 4;
    const auto step = std::max<int64_t> (0, bar - span.start) % period;

    return static_cast<float> (step) / static_cast<float> (period - 1);
}

float transitionStrength (const std::vector<SectionRecord>& sections, const SectionRecord& section, int32_t bar)
{
    const BarSpan span (section);
    const bool first = bar == span.start;
    const bool last = bar == span.end - 1;

    // A one-bar section is both first and last and gets both bonuses, 0.22 in total.
    if (!first && !last)
        return 0.0f;

    const auto own = clampUnit (section.intensity);
    auto strength = 0.18f;

    // Every section ending where this one starts, or starting where it ends, counts as a
    // neighbour. With own intensity 0.8 and a neighbour at 0.3, strength becomes 0.5, and 0.62 on
    // the first bar.
    for (const auto& p : sections)
        if (p.end == section.start || p.start == section.end)
            strength = std::max (strength, std::fabs (clampUnit (p.intensity) - own));

    if (first)
        strength = strength + 0.12f;
    if (last)
        strength = strength + 0.10f;

    return clampUnit (strength);
}

const SectionRecord& findBarSection (const std::vector<SectionRecord>& sections, int32_t bar)
{
    // Linear scan in which the first match wins if sections overlap. A bar in no section takes the
    // last one, so an empty vector must never reach this function.
    for (const auto& s : sections)
        if (s.start <= bar && bar < s.end)
            return s;

    return sections.back();
}

PlanSection makePlanSection (const SectionRecord& section, const ConfidenceBreakdown& confidence)
{
    PlanSection p;
    p.type = normalizeSectionLabel (section.type);
    // Start is raised to 0, and end to at least start + 1, so every plan section holds at least
    // one bar. Section −3..−1 becomes 0..1.
    p.start = std::max<int32_t> (0, section.start);
    p.end = std::max (saturatedBar (int64_t{p.start} + 1), section.end);
    p.intensity = clampUnit (section.intensity);
    p.confidence = confidence.structure;
    return p;
}

BarContext buildBarContext (const std::vector<SectionRecord>& sections, const SectionRecord& section, int32_t bar,
                            const BarFeatures* features, const ConfidenceBreakdown& planConfidence)
{
    const BarSpan span (section);
    const auto n = span.length();
    const auto R = clampUnit (section.intensity);
    const auto label = normalizeSectionLabel (section.type);

    BarContext x;
    x.bar = bar;
    x.type = label;
    x.intensity = R;

    // Progress is the clamped offset over length − 1. In an 8-bar section, the bar 3 past its
    // start gets 3/7, and a one-bar section gets 1.0.
    const int64_t c = n > 1 ? n - 1 : 0;
    const auto d = std::clamp<int64_t> (bar - span.start, 0, c);
    x.progress = clampUnit (n > 1 ? static_cast<float> (d) / static_cast<float> (c) : 1.0f);
    x.phrasePosition = phrasePosition (section, bar);
    x.barsRemaining = static_cast<int32_t> (std::max<int64_t> (0, span.end - bar - 1));
    x.transitionStrength = transitionStrength (sections, section, bar);
    x.sectionSignature = sectionSignature (section);
    // Novelty is 1 on a section's first bar, then 0.88 − 0.025 × offset: 0.855 at offset 1, 0.805
    // at offset 3, and it stays at 0.68 from offset 8 on.
    x.sectionNovelty = d == 0 ? 1.0f : clampUnit (0.88f - static_cast<float> (std::min<int64_t> (d, 8)) * 0.025f);

    if (features != nullptr)
    {
        x.fullness = clampUnit (features->fullness);
        x.activity = clampUnit (features->activity);
        x.lowPulse = clampUnit (features->lowPulse);
        x.density = clampUnit (features->density);
        x.texture = clampUnit (features->texture);
        x.confidence.analysis = clampUnit (features->confidence);
    }
    else
    {
        const bool drop = label == "drop";
        const bool build = label == "build";

        // Shaped features follow from intensity R alone, with label bonuses. For a build with R =
        // 0.6 at progress 0.5, activity is 0.432 + 0.18 + 0.05 = 0.662.
        auto activity = 0.72f * R + 0.18f;
        if (build)
            activity = activity + 0.1f * x.progress;

        x.fullness = R;
        x.activity = clampUnit (activity);
        x.lowPulse = clampUnit (0.55f * R + (drop || build ? 0.35f : 0.18f));
        x.density = clampUnit (drop ? 0.78f * R + 0.16f : 0.78f * R);
        x.texture = clampUnit (label == "break" ? 0.62f * R - 0.22f : 0.62f * R + 0.1f);
        x.confidence.analysis = planConfidence.analysis;
    }

    x.confidence.structure = planConfidence.structure;
    x.confidence.expectation = planConfidence.expectation;
    // Measured bars weigh the timing by how well they were measured; shaped bars cannot.
    x.confidence.timing = clampUnit (
        features != nullptr ? planConfidence.timing * std::max (x.confidence.analysis, 0.25f) : planConfidence.timing);
    return x;
}

void summarizeBarContexts (BarContextPlan& plan)
{
    // Copies one field of every bar into a series in bar order and hands it to unitSeriesStats.
    const auto stats = [&plan] (auto member)
    {
        std::vector<float> values;
        values.reserve (plan.bars.size());

        for (const auto& bar : plan.bars)
            values.push_back (member (bar));

        return unitSeriesStats (values);
    };

    plan.fullnessStats = stats ([] (const BarContext& b) { return b.fullness; });
    plan.activityStats = stats ([] (const BarContext& b) { return b.activity; });
    plan.lowPulseStats = stats ([] (const BarContext& b) { return b.lowPulse; });
    plan.densityStats = stats ([] (const BarContext& b) { return b.density; });
    plan.textureStats = stats ([] (const BarContext& b) { return b.texture; });
    plan.analysisConfidenceStats = stats ([] (const BarContext& b) { return b.confidence.analysis; });
}

BarContextPlan buildBarContextPlan (const AnalysisResult& analysis, const std::vector<SectionRecord>& sections,
                                    const HostMusicalContext& hostContext)
{
    BarContextPlan plan;
    plan.durationSeconds = analysis.durationSeconds;
    // A negative bar count is treated as 0, which takes the early return below.
    plan.totalBars = std::max<int32_t> (0, analysis.totalBars);
    plan.hostContext = hostContext;
    plan.usedFallbackStructure = analysis.usedFallbackStructure;
    plan.lowConfidence = analysis.lowConfidence;
    plan.confidence = analysisConfidence (analysis);

    // With no sections or no bars, the plan keeps its metadata and confidences, but its sections,
    // bars and descriptors stay empty and its statistics keep their defaults.
    if (sections.empty() || plan.totalBars == 0)
        return plan;

    plan.sections.reserve (sections.size());
    for (const auto& s : sections)
        plan.sections.push_back (makePlanSection (s, plan.confidence));

    plan.bars.reserve (static_cast<size_t> (plan.totalBars));
    for (int32_t i = 0; i < plan.totalBars; ++i)
    {
        const auto row = static_cast<size_t> (i);
        // Feature rows are matched to bars by index. When barFeatures is empty, as after the
        // fallbacks taken before measuring, every bar is shaped from its section.
        const auto* features = row < analysis.barFeatures.size() ? &analysis.barFeatures[row] : nullptr;
        plan.bars.push_back (buildBarContext (sections, findBarSection (sections, i), i, features, plan.confidence));
    }

    // Must run after the loop, because the statistics and descriptors read the finished bars.
    summarizeBarContexts (plan);

    plan.descriptors = buildBarDescriptors (plan.bars, plan.usedFallbackStructure, plan.lowConfidence);
    plan.descriptorSummary = summarizeBarDescriptors (plan.descriptors);
    return plan;
}

} // namespace quellmarks::live
