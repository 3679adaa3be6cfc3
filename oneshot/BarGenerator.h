#pragma once

#include "analysis/ControlValues.h"
#include "analysis/SectionRecord.h"
#include "oneshot/GenreProfile.h"
#include "oneshot/PatternRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** One bar of the one-shot pattern on its own: the section's figures, the fill at its end,
    the lead-in to a quiet section, the intro ticks, then shaping and humanisation. No state
    between bars; the same inputs give the same bar. The one-shot job's thread. */
namespace quellmarks::live::oneshot
{

/** Whether a bar ends with a fill, before the break-into-break skip. label is normalised;
    sectionBars is at least 1. */
bool fillDue (const juce::String& label, int64_t barInSection, int64_t sectionBars, bool isSectionEnd,
              const ControlValues& controls);

/** The body's reason phrase of a normalised label: "verse foundation" for a label the
    generator does not know. */
juce::String barReasonPhrase (const juce::String& label);

/** The bar's hits before shaping and humanisation. section holds the bar; nextLabel is the
    raw label of the next bar's section when isSectionEnd, else empty. */
HitList composeBarHits (const SectionRecord& section, int32_t bar, bool isSectionEnd, const GenreProfile& profile,
                        const juce::String& letter, const juce::String& nextLabel, const ControlValues& controls,
                        const BarPhrase& phrase);

/** composeBarHits, shaped and humanised, with the reason, seed digest and letter. */
GeneratedBar generateBar (const SectionRecord& section, int32_t bar, bool isSectionEnd, const GenreProfile& profile,
                          const juce::String& letter, const juce::String& nextLabel, const ControlValues& controls,
                          const BarPhrase& phrase);

} // namespace quellmarks::live::oneshot
