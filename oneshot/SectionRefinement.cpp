/*
 * Tidies a section list in three passes over a bar-indexed map of descriptors. First, builds that
 * open at full drive just before a drop are relabelled as drops. Next, one-bar middle sections are
 * folded into a neighbour while descriptor reliability is low on average. Last, touching sections
 * with one normalised label are merged with length-weighted intensity. The relabelling runs first
 * so that the absorption's strong-start test and the merge both see the new drops; cluster is then
 * set to each section's list position.
 */
#include "SectionRefinement.h"

#include "analysis/BarContextPlan.h"
#include "oneshot/SectionVocabulary.h"

#include <algorithm>
#include <cmath>

namespace quellmarks::live::oneshot
{
namespace
{
/** A length as the weight of a mean, at least 1. */
float weightOf (const SectionRecord& section) noexcept
{
    // Zero- or negative-length sections still weigh one bar, so every weighted mean below divides
    // by at least two.
    return static_cast<float> (std::max<int64_t> (section.length(), 1));
}

/** Summed in double so that equal scores give back exactly their own value. */
float meanReliability (const std::vector<BarDescriptor>& descriptors)
{
    double sum = 0.0;
    for (const auto& d : descriptors)
        sum += d.reliability;

    // The list must not be empty; refineSections returns early when there are no descriptors, so
    // this never divides by zero.
    return static_cast<float> (sum / static_cast<double> (descriptors.size()));
}

void relabelEarlyDrops (std::vector<SectionRecord>& sections, const DescriptorIndex& index)
{
    // Stops before the last section, since each candidate needs a following section that is a
    // drop.
    for (size_t i = 0; i + 1 < sections.size(); ++i)
    {
        auto& section = sections[i];

        if (normalizeSectionLabel (section.type) != "build" || normalizeSectionLabel (sections[i + 1].type) != "drop")
            continue;

        const auto* d = descriptorAtBar (index, section.start);

        if (d == nullptr)
            continue;

        // The first section has no predecessor and counts as coming after silence with zero
        // energy.
        const auto previousEnergy = i > 0 ? sections[i - 1].intensity : 0.0f;
        const auto afterQuiet = i == 0 || isQuietSectionLabel (sections[i - 1].type);

        // Every threshold must hold: a quiet lead-in (or a start in bar 0 or 1), a confident,
        // driven and nearly full first bar, and near-maximal intensity. Only the build is
        // relabelled; the drop after it is left as it is.
        if (previousEnergy <= 0.25f && (afterQuiet || section.start <= 1) && d->reliability >= 0.5f &&
            d->drive >= 0.7f && d->fullness >= 0.86f && section.intensity >= 0.98f)
            section.type = "drop";
    }
}

/** Each one-bar section in the middle that is not a strong start goes into the neighbour
    nearer in energy, or into a quiet next section when it bridges an active and a quiet one. */
std::vector<SectionRecord> absorbShortSections (std::vector<SectionRecord> current, const DescriptorIndex& index)
{
    std::vector<SectionRecord> result;

    for (size_t i = 0; i < current.size(); ++i)
    {
        // A copy at the visit: an earlier absorption into this section counts.
        const auto section = current[i];
        // Neither the first nor the last section is absorbed, so result.back() and current[i + 1]
        // always exist below. A one-bar section that already took in an absorbed bar has grown to
        // two and is kept.
        const bool absorbed =
            section.length() <= 1 && i != 0 && i + 1 != current.size() && !isStrongSectionStart (section, index);

        if (!absorbed)
        {
            result.push_back (section);
            continue;
        }

        auto& previous = result.back();
        auto& next = current[i + 1];
        const bool quietBridge = isQuietSectionLabel (section.type) && isActiveSectionLabel (previous.type) &&
                                 isQuietSectionLabel (next.type);
        // Example: previous 0.9, section 0.5, next 0.55 gives 0.4 > 0.05 + 0.05, so the bar goes
        // to next; the 0.05 margin sends near ties to previous.
        const bool nearerNext =
            std::fabs (previous.intensity - section.intensity) > std::fabs (next.intensity - section.intensity) + 0.05f;

        // A strong next start keeps its own first bar, so the bar then falls to previous.
        if ((quietBridge || nearerNext) && !isStrongSectionStart (next, index))
        {
            const auto n = weightOf (next);
            // The absorbed bar weighs as one: next at 0.6 over 4 bars taking a 0.8 bar becomes
            // (2.4 + 0.8) / 5 = 0.64. Writing into current lets the later visit of next see its
            // widened range.
            next.intensity = (n * next.intensity + section.intensity) / (n + 1.0f);
            next.start = section.start;
        }
        else
        {
            const auto p = weightOf (previous);
            previous.intensity = (p * previous.intensity + section.intensity) / (p + 1.0f);
            previous.end = section.end;
        }
    }

    return result;
}

std::vector<SectionRecord> mergeEqualNeighbours (const std::vector<SectionRecord>& sections)
{
    std::vector<SectionRecord> result;

    for (const auto& section : sections)
    {
        if (!result.empty())
        {
            auto& last = result.back();

            // Only exact adjacency merges; a gap or overlap keeps both, and the merged section
            // keeps the earlier one's label text.
            if (normalizeSectionLabel (section.type) == normalizeSectionLabel (last.type) && section.start == last.end)
            {
                const auto c = weightOf (section);
                const auto r = weightOf (last);
                // Example: 8 bars at 0.5 then 4 at 0.9 give (3.6 + 4.0) / 12 ≈ 0.633.
                last.intensity = (c * section.intensity + r * last.intensity) / (r + c);
                last.end = section.end;
                continue;
            }
        }

        result.push_back (section);
    }

    return result;
}
} // namespace

DescriptorIndex indexDescriptors (const std::vector<BarDescriptor>& descriptors)
{
    DescriptorIndex index;

    // insert_or_assign lets a later descriptor for the same bar replace an earlier one.
    for (const auto& d : descriptors)
        index.insert_or_assign (d.bar, d);

    return index;
}

const BarDescriptor* descriptorAtBar (const DescriptorIndex& index, int32_t bar)
{
    const auto found = index.find (bar);
    // The pointer stays valid only while the index it points into is alive and unchanged.
    return found != index.end() ? &found->second : nullptr;
}

bool isStrongSectionStart (const SectionRecord& section, const DescriptorIndex& index)
{
    const auto label = normalizeSectionLabel (section.type);

    // The negated comparison makes a NaN intensity never count as strong.
    if ((label != "drop" && label != "build") || !(section.intensity >= 0.72f))
        return false;

    const auto* d = descriptorAtBar (index, section.start);
    return d != nullptr && d->reliability >= 0.55f && d->drive >= 0.55f && d->fullness >= 0.40f;
}

std::vector<SectionRecord> refineSections (std::vector<SectionRecord> sections,
                                           const std::vector<BarDescriptor>& descriptors)
{
    if (sections.size() < 2 || descriptors.empty())
        return sections;

    const auto index = indexDescriptors (descriptors);

    relabelEarlyDrops (sections, index);

    // With two sections neither is a middle one, so the pass would do nothing and is skipped.
    if (meanReliability (descriptors) < 0.62f && sections.size() > 2)
        sections = absorbShortSections (std::move (sections), index);

    sections = mergeEqualNeighbours (sections);

    // Renumbering makes cluster unique per section; the seed texts hash it, so the letters and hit
    // seeds follow the refined order.
    for (size_t i = 0; i < sections.size(); ++i)
        sections[i].cluster = static_cast<int32_t> (i);

    return sections;
}

} // namespace quellmarks::live::oneshot
