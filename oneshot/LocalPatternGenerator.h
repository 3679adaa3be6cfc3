#pragma once

#include "analysis/BarDescriptors.h"
#include "analysis/ControlValues.h"
#include "analysis/HostMusicalContext.h"
#include "analysis/SectionRecord.h"
#include "oneshot/PatternRecords.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The rule-based drum pattern generator of the one-shot jobs: analysed sections, a style,
    the six controls and the host's tempo and metre in, one bar record per bar with its hits
    and an arrangement summary out. No random source and no state: the same inputs give the
    same pattern. Throws nothing of its own. The one-shot job's thread. */
namespace quellmarks::live::oneshot
{

/** The "Stable" engine. An empty section list gives a pattern with the tempo and metre but
    no bars. A section that ends before it starts is stretched to one bar, and energies are
    held within 0..1. */
LocalPattern generateLocalPattern (std::vector<SectionRecord> sections, const juce::String& style,
                                   const ControlValues& controls, const HostMusicalContext& context);

/** The "Preview" engine: the sections refined with the bar descriptors of the song's
    bar-context plan, the Stable engine, then the Preview passes and a fresh summary. */
LocalPattern generatePreviewPattern (std::vector<SectionRecord> sections, const juce::String& style,
                                     const ControlValues& controls, const HostMusicalContext& context,
                                     const std::vector<BarDescriptor>& descriptors);

} // namespace quellmarks::live::oneshot
