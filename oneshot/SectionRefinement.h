#pragma once

#include "analysis/BarDescriptors.h"
#include "analysis/SectionRecord.h"

#include <cstdint>
#include <map>
#include <vector>

/** The Preview engine's first step: the section list tidied with the per-bar descriptors
    of the bar-context plan. Pure; the one-shot job's thread. */
namespace quellmarks::live::oneshot
{

/** Descriptors by bar index; of several with one bar index the last in list order. */
using DescriptorIndex = std::map<int32_t, BarDescriptor>;

DescriptorIndex indexDescriptors (const std::vector<BarDescriptor>& descriptors);

/** The bar's descriptor, or null. */
const BarDescriptor* descriptorAtBar (const DescriptorIndex& index, int32_t bar);

/** A loud drop or build whose first bar the descriptors show to be confident, driven and
    full. */
bool isStrongSectionStart (const SectionRecord& section, const DescriptorIndex& index);

/** Early builds that are drops in all but name become drops, one-bar sections are absorbed
    by a neighbour while the descriptors are unsure on average, touching sections of one
    label are merged, and the indexes are renumbered. Fewer than two sections or no
    descriptors give the list unchanged. Labels stay as given apart from a new "drop". */
std::vector<SectionRecord> refineSections (std::vector<SectionRecord> sections,
                                           const std::vector<BarDescriptor>& descriptors);

} // namespace quellmarks::live::oneshot
