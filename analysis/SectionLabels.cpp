/*
 * Turns a per-bar energy curve into labelled sections. labelBar picks intro, verse, build, drop,
 * break or outro for each bar from its position and windowed means. classifyBars groups equal
 * labels into runs. enforceSectionLabels forces intro and outro at the ends and fills in a missing
 * drop, break and build. mergeAdjacentSections joins touching equal neighbours and renumbers
 * clusters. labelSections runs these steps in that order. buildDurationStructure and
 * defaultSectionMap supply fixed structures without a curve, and durationTable holds references to
 * the shared label strings.
 */
#include "SectionLabels.h"

#include "analysis/ClampUnit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quellmarks::live
{
namespace
{
// Labels are compared by string value throughout, so every section built here uses these shared
// constants.
const juce::String intro ("intro");
const juce::String verse ("verse");
const juce::String build ("build");
const juce::String drop ("drop");
const juce::String breakLabel ("break");
const juce::String outro ("outro");

struct Thresholds
{
    float breakThreshold;
    float buildRise;
    float dropThreshold;
};

float unitSensitivity (float control)
{
    // A control of 10 or more maps to 1 and a negative one to 0; for example, 5 gives 0.5.
    return std::clamp (control / 10.0f, 0.0f, 1.0f);
}

Thresholds thresholdsFor (const AnalysisSensitivities& s)
{
    // Higher sensitivity raises the break threshold and lowers both the build rise and the drop
    // threshold, so each label is reached more easily. With all three controls at 5 this gives a
    // break threshold of 0.24, a build rise of 0.13 and a drop threshold of 0.64.
    return { 0.12f + 0.24f * unitSensitivity (s.breakSensitivity),
             0.18f - 0.1f * unitSensitivity (s.buildSensitivity),
             0.78f - 0.28f * unitSensitivity (s.dropSensitivity) };
}

// Positions and energies are floats and meet float literals, so a bar at exactly 7/50
// counts as pos <= 0.14 (against the double 0.14 it would not).
const juce::String& labelBar (const std::vector<float>& e, int32_t i, const Thresholds& t)
{
    const auto n = static_cast<int32_t> (e.size());
    // pos is the fraction of bars up to and including this one: bar 0 of 10 gives 0.1, and the
    // last bar gives 1.
    const float pos = static_cast<float> (i + 1) / static_cast<float> (n);
    // prev averages the three bars ending at bar i and next the three bars starting at it;
    // windowMean clamps both windows at the ends of the curve.
    const float prev = windowMean (e, i - 2, i + 1);
    const float next = windowMean (e, i, i + 3);
    const float energy = e[(size_t) i];

    // The order of tests settles overlaps. The first bar is always intro and the last two are
    // always outro, whatever their energy. Break is tested before either build test, so a quiet
    // middle bar never becomes a build.
    if (i == 0 || (pos <= 0.14f && energy <= 0.7f))
        return intro;
    if (i >= n - 2 || (pos >= 0.88f && energy <= 0.7f))
        return outro;
    if (energy <= t.breakThreshold && 0.16f < pos && pos < 0.86f)
        return breakLabel;
    // A rise of at least buildRise into a window whose mean is at least 0.45 counts as a build,
    // even if the bar is loud enough for a drop.
    if (next - prev >= t.buildRise && next >= 0.45f)
        return build;
    if (energy >= t.dropThreshold)
        return drop;
    // This is a second, weaker build test: the coming window must exceed the bar itself by 0.65 of
    // buildRise. For example, with buildRise 0.13 and energy 0.4, next must be above 0.4845.
    if (next > 0.65f * t.buildRise + energy)
        return build;
    return verse;
}

bool hasLabel (const std::vector<SectionRecord>& sections, const juce::String& label)
{
    return std::any_of (sections.begin(), sections.end(), [&] (const auto& s) { return s.type == label; });
}

struct DurationEntry
{
    const juce::String& label;
    float intensity;
    int32_t weight;
};

// For each label, the table holds the intensity of a duration-built section and its weight in
// twelfths of the bar count.
const std::array<DurationEntry, 5> durationTable { { { intro, 0.35f, 2 },
                                                      { build, 0.62f, 2 },
                                                      { drop, 0.92f, 4 },
                                                      { breakLabel, 0.18f, 2 },
                                                      { outro, 0.40f, 2 } } };
} // namespace

float windowMean (const std::vector<float>& series, int32_t from, int32_t to)
{
    const auto n = static_cast<int64_t> (series.size());

    if (n == 0)
        return 0.0f;

    // A negative from starts at bar 0, and a from past the end reads the last bar; an end that is
    // not beyond start becomes start + 1. For example, with 10 bars, from -2 and to 1 give the
    // window [0, 1), and from 8 and to 11 give [8, 10).
    const int64_t start = std::clamp<int64_t> (from, 0, n - 1);
    const int64_t end = to >= start + 1 ? std::min<int64_t> (n, to) : start + 1;

    // Summed in double, then divided and stored as float.
    double sum = 0.0;
    for (auto i = start; i < end; ++i)
        sum += series[(size_t) i];

    return static_cast<float> (sum / static_cast<double> (end - start));
}

void appendSectionRun (std::vector<SectionRecord>& sections, SectionRunState& run, int32_t end)
{
    // Before the first bar the run label is empty, so the first call from classifyBars appends
    // nothing.
    if (run.label.isEmpty() || run.start >= end)
        return;

    // The run's sum stays a float sum, as the run state keeps it.
    const float length = static_cast<float> (std::max (1, end - run.start));
    // nextCluster rises only when a section is appended, so ordinals stay consecutive from 0.
    sections.push_back ({ run.label, run.start, end, clampUnit (run.energySum / length), run.nextCluster });
    ++run.nextCluster;
}

std::vector<SectionRecord> classifyBars (const std::vector<float>& barEnergy, const AnalysisSensitivities& sensitivities)
{
    std::vector<SectionRecord> sections;

    if (barEnergy.empty())
        return sections;

    const auto thresholds = thresholdsFor (sensitivities);
    const auto n = static_cast<int32_t> (barEnergy.size());
    SectionRunState run;

    for (int32_t i = 0; i < n; ++i)
    {
        const auto& label = labelBar (barEnergy, i, thresholds);

        // The first bar always opens a new run.
        if (i > 0 && label == run.label)
        {
            run.energySum += barEnergy[(size_t) i];
            continue;
        }

        appendSectionRun (sections, run, i);
        run.label = label;
        run.start = i;
        run.energySum = barEnergy[(size_t) i];
    }

    // Closes the final run, which the loop leaves open.
    appendSectionRun (sections, run, n);
    return sections;
}

void assignMissingLabel (std::vector<SectionRecord>& sections, const juce::String& label, bool highest)
{
    if (hasLabel (sections, label))
        return;

    SectionRecord* chosen = nullptr;

    // Only middle sections are candidates, so with fewer than three sections the label stays
    // missing.
    for (size_t i = 1; i + 1 < sections.size(); ++i)
    {
        auto& candidate = sections[i];

        // Drops and breaks are never overwritten, so choosing a break cannot undo the drop chosen
        // just before it.
        if (candidate.type == drop || candidate.type == breakLabel)
            continue;

        if (chosen == nullptr || (highest ? candidate.intensity > chosen->intensity
                                          : candidate.intensity < chosen->intensity))
            chosen = &candidate;
    }

    if (chosen != nullptr)
        chosen->type = label;
}

void enforceSectionLabels (std::vector<SectionRecord>& sections, int32_t barCount)
{
    if (sections.empty() || barCount <= 0)
        return;

    // The ends are set first; the fill-ins below touch only middle sections, so intro and outro
    // stay in place.
    sections.front().type = intro;
    sections.back().type = outro;

    // The drop goes to the most intense middle section, then the break to the least intense of
    // those remaining.
    assignMissingLabel (sections, drop, true);
    assignMissingLabel (sections, breakLabel, false);

    if (hasLabel (sections, build))
        return;

    // The search starts at index 1 because section 0 is intro by now.
    const auto firstDrop = std::find_if (sections.begin() + 1, sections.end(), [] (const auto& s) { return s.type == drop; });

    if (firstDrop == sections.end())
        return;

    const auto k = static_cast<size_t> (firstDrop - sections.begin());

    // A build goes just before the first drop. When the drop is section 1, section 2 becomes the
    // build, provided it is not the last section. For example, with five sections and the drop at
    // 1, section 2 becomes the build.
    if (k > 1)
        sections[k - 1].type = build;
    else if (2 < sections.size() - 1)
        sections[2].type = build;
}

void mergeAdjacentSections (std::vector<SectionRecord>& sections)
{
    if (sections.empty())
        return;

    std::vector<SectionRecord> merged { sections.front() };

    for (size_t i = 1; i < sections.size(); ++i)
    {
        const auto& next = sections[i];
        auto& last = merged.back();

        // Only touching sections with equal labels merge. Equal neighbours arise when enforcement
        // relabels runs that classifyBars kept apart.
        if (last.type != next.type || last.end != next.start)
        {
            merged.push_back (next);
            continue;
        }

        // A length-weighted mean: summed in double, divided, back to float.
        const auto lastLength = static_cast<int64_t> (last.end) - last.start;
        const auto nextLength = static_cast<int64_t> (next.end) - next.start;
        // For example, 2 bars at 0.5 and 6 bars at 0.9 merge to (1.0 + 5.4) / 8 = 0.8.
        const double weighted = static_cast<double> (lastLength) * last.intensity
                                + static_cast<double> (nextLength) * next.intensity;
        last.intensity = clampUnit (static_cast<float> (weighted / static_cast<double> (std::max<int64_t> (1, lastLength + nextLength))));
        last.end = next.end;
    }

    // Merging leaves gaps in the old ordinals, so the clusters are renumbered from the merged
    // list.
    for (size_t i = 0; i < merged.size(); ++i)
        merged[i].cluster = static_cast<int32_t> (i);

    sections = std::move (merged);
}

std::vector<SectionRecord> labelSections (const std::vector<float>& barEnergy, const AnalysisSensitivities& sensitivities)
{
    auto sections = classifyBars (barEnergy, sensitivities);
    const auto bars = static_cast<int32_t> (barEnergy.size());

    if (! sections.empty() && bars > 0)
        enforceSectionLabels (sections, bars);

    mergeAdjacentSections (sections);
    return sections;
}

std::vector<SectionRecord> buildDurationStructure (int32_t bars)
{
    // A bar count of zero or less still yields one bar.
    const int32_t n = std::max (1, bars);
    std::vector<SectionRecord> sections;

    // Below five bars, each bar takes the next table entry; for example, 3 bars give intro, build
    // and drop of one bar each.
    if (n < 5)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            const auto& entry = durationTable[(size_t) i];
            sections.push_back ({ entry.label, i, i + 1, entry.intensity, i });
        }
        return sections;
    }

    // Every label starts with one bar. The remaining bars are shared out first by weight and then
    // round-robin.
    std::array<int32_t, 5> lengths { 1, 1, 1, 1, 1 };
    int32_t remaining = n - 5;

    for (size_t k = 0; k < lengths.size() && remaining > 0; ++k)
    {
        // Each entry gets round(weight * n / 12) - 1 extra bars, capped by what remains. For
        // example, with n = 12 the extras are 1, 1, 3, 1 and 1, which uses all 7 remaining bars
        // and gives lengths 2, 2, 4, 2 and 2.
        const auto extra = static_cast<int32_t> (std::round (durationTable[k].weight * static_cast<double> (n) / 12.0)) - 1;
        const auto add = std::min (extra, remaining);

        if (add > 0)
        {
            lengths[k] += add;
            remaining -= add;
        }
    }

    // Bars left over after rounding go out one at a time, starting again from intro.
    for (size_t k = 0; remaining > 0; k = (k + 1) % lengths.size())
    {
        ++lengths[k];
        --remaining;
    }

    int32_t start = 0;
    for (size_t k = 0; k < lengths.size(); ++k)
    {
        const int32_t end = static_cast<int32_t> (std::min<int64_t> (static_cast<int64_t> (start) + lengths[k], n));
        sections.push_back ({ durationTable[k].label, start, end, durationTable[k].intensity, static_cast<int32_t> (k) });
        start = end;
    }

    sections.back().end = n;
    return sections;
}

std::vector<SectionRecord> defaultSectionMap()
{
    // A fixed 24-bar map of 4, 4, 8, 4 and 4 bars with cluster ordinals 0 to 4.
    return { { intro, 0, 4, 0.35f, 0 },
             { build, 4, 8, 0.62f, 1 },
             { drop, 8, 16, 0.95f, 2 },
             { breakLabel, 16, 20, 0.20f, 3 },
             { outro, 20, 24, 0.40f, 4 } };
}

} // namespace quellmarks::live
