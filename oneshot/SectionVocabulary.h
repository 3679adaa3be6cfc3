#pragma once

#include "analysis/BarContextPlan.h"
#include "analysis/SectionRecord.h"
#include "oneshot/PatternRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

/** How the one-shot generator reads a section list: labels, section ends, variant letters
    and phrases. Labels are compared only after normalizeSectionLabel. Pure; any thread. */
namespace quellmarks::live::oneshot
{

/** Bars that end a section. */
using SectionEnds = std::set<int32_t>;

/** A section's first bar to its variant letter, "A" to "D". */
using SectionLetters = std::map<int32_t, juce::String>;

/** "intro", "break" or "outro" after normalisation. */
bool isQuietSectionLabel (const juce::String& label);

/** "verse", "verse-variant", "build" or "drop" after normalisation. */
bool isActiveSectionLabel (const juce::String& label);

/** The first section holding the bar, else the last; sections must not be empty. */
const SectionRecord& sectionAtBar (const std::vector<SectionRecord>& sections, int32_t bar);

/** The bar before each section start from the second section on, except between two
    breaks; never the song's last bar. */
SectionEnds sectionEndBars (const std::vector<SectionRecord>& sections);

/** Letters from each section's seed signature; a section with the label and the letter
    of the one just before it moves on one letter. */
SectionLetters assignSectionLetters (const std::vector<SectionRecord>& sections);

/** 0 to 3 for "A" to "D" (exact text), 0 for any other letter. */
int32_t letterPosition (const juce::String& letter);

/** Eight-bar phrases when there are sections of eight bars or more and at least half of
    them start and last on multiples of eight. */
bool usesEightBarPhrasing (const std::vector<SectionRecord>& sections);

/** One entry per bar, taken by list position: every section starts a phrase and its last
    bar ends one; bars past the sections up to barCount continue the last phrase number. */
std::vector<BarPhrase> buildBarPhrases (const std::vector<SectionRecord>& sections, int32_t barCount);

} // namespace quellmarks::live::oneshot
