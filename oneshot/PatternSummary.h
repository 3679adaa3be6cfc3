#pragma once

#include "oneshot/PatternRecords.h"
#include "plugin/ArrangementSummary.h"

#include <juce_core/juce_core.h>

/** The arrangement panel's description of a one-shot pattern. Pure; the one-shot job's
    thread. */
namespace quellmarks::live::oneshot
{

/** The word the structure line shows for a label (normalised first): "Verse" for any label
    without a word of its own. */
juce::String sectionDisplayName (const juce::String& label);

/** How faithfully later phrases of verse and drop sections keep the groove anchors (kick,
    backbeat and straight hats) of the section's first phrase: matched over compared
    anchors, 1.0 when nothing was compared. */
float repeatConsistency (const LocalPattern& pattern);

/** Structure, phrase, transitions, repeats, fills, confidence and the repeat consistency. */
ArrangementSummary buildArrangementSummary (const LocalPattern& pattern);

} // namespace quellmarks::live::oneshot
