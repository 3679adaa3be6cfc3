/*
 * Builds the one-shot LocalPattern from analysed sections. It sorts and prepares the sections,
 * takes tempo and metre from the host when the host gives them, and generates each bar from the
 * section that sectionAtBar finds for it. It then runs the stable arrangement passes and builds
 * the summary. generatePreviewPattern runs the same path with section refinement before it and
 * preview passes after it, then builds the summary again. The bar count is the latest section end,
 * so any gaps or overlaps between sections are settled by sectionAtBar.
 */
#include "LocalPatternGenerator.h"

#include "analysis/BarContextPlan.h"
#include "oneshot/ArrangementPasses.h"
#include "oneshot/BarGenerator.h"
#include "oneshot/GenreProfile.h"
#include "oneshot/PatternSummary.h"
#include "oneshot/PreviewPasses.h"
#include "oneshot/SectionRefinement.h"
#include "oneshot/SectionVocabulary.h"

#include <algorithm>
#include <limits>

namespace quellmarks::live::oneshot
{
namespace
{
void prepareSection (SectionRecord& section)
{
    // The label is normalised here, so generateBar and the passes receive normalised section
    // labels.
    section.type = normalizeSectionLabel (section.type);

    // Held in 32 bits: a section starting at the last bar index cannot grow past it.
    const auto minimumEnd =
        std::min<int64_t> (static_cast<int64_t> (section.start) + 1, std::numeric_limits<int32_t>::max());
    // A section's end is raised to at least start + 1, so a section whose end is not after its
    // start still covers one bar: start 8 with end 5 becomes 8..9.
    section.end = static_cast<int32_t> (std::max<int64_t> (section.end, minimumEnd));
    // The clamped intensity later becomes each of the section's bars' energy.
    section.intensity = std::clamp (section.intensity, 0.0f, 1.0f);
}
} // namespace

LocalPattern generateLocalPattern (std::vector<SectionRecord> sections, const juce::String& style,
                                   const ControlValues& controls, const HostMusicalContext& context)
{
    // Stable, so that sections with one start keep their order on every standard library.
    std::stable_sort (sections.begin(), sections.end(),
                      [] (const SectionRecord& a, const SectionRecord& b) { return a.start < b.start; });

    LocalPattern pattern;

    // Host values replace the pattern's initial tempo and metre only when they are present and
    // positive.
    if (context.hasTempo && context.tempo > 0.0)
        pattern.bpm = context.tempo;
    if (context.hasTimeSignature && context.numerator >= 1)
        pattern.numerator = context.numerator;
    if (context.hasTimeSignature && context.denominator >= 1)
        pattern.denominator = context.denominator;

    pattern.sections = std::move (sections);

    // With no sections the pattern returns with no bars, before the profile lookup, the passes and
    // the summary.
    if (pattern.sections.empty())
        return pattern;

    for (auto& section : pattern.sections)
        prepareSection (section);

    // The sections are known to be non-empty here, so max_element points at a real section.
    const auto lastEnd =
        std::max_element (pattern.sections.begin(), pattern.sections.end(),
                          [] (const SectionRecord& a, const SectionRecord& b) { return a.end < b.end; })
            ->end;

    // Sections wholly before bar 0 make no bars, and no negative bar count.
    pattern.barCount = std::max (lastEnd, 0);

    const auto profile = genreProfileFor (style);
    const auto sectionEnds = sectionEndBars (pattern.sections);
    const auto sectionLetters = assignSectionLetters (pattern.sections);
    const auto phrases = buildBarPhrases (pattern.sections, pattern.barCount);

    pattern.bars.reserve (static_cast<size_t> (pattern.barCount));

    // Each bar index from 0 gets exactly one record, in order, so the record at position i has bar
    // i.
    for (int32_t i = 0; i < pattern.barCount; ++i)
    {
        const auto& section = sectionAtBar (pattern.sections, i);
        const bool isSectionEnd = sectionEnds.contains (i);
        // nextLabel stays empty except on a section's last bar, where it comes from bar i + 1. On
        // the clip's final bar that lies at barCount, past the clip.
        const auto nextLabel = isSectionEnd ? sectionAtBar (pattern.sections, i + 1).type : juce::String();
        const auto letterEntry = sectionLetters.find (section.start);
        // Letters are keyed by section start, so a section missing from the map is treated as A.
        const auto letter = letterEntry != sectionLetters.end() ? letterEntry->second : juce::String ("A");
        const auto& phrase = phrases[static_cast<size_t> (i)];

        auto generated = generateBar (section, i, isSectionEnd, profile, letter, nextLabel, controls, phrase);

        LegacyBarRecord record;
        record.bar = i;
        record.label = section.type;
        record.sectionStart = section.start;
        record.sectionEnd = section.end;
        record.energy = section.intensity;
        record.sectionIndex = section.cluster;
        record.reason = std::move (generated.reason);
        record.seedText = std::move (generated.seedText);
        record.letter = std::move (generated.letter);
        record.phrase = phrase;
        record.hits = std::move (generated.hits);
        pattern.bars.push_back (std::move (record));
    }

    // The passes run only once every bar exists, and the summary is built from the bars they
    // leave.
    runStablePasses (pattern.bars);
    pattern.summary = buildArrangementSummary (pattern);
    return pattern;
}

LocalPattern generatePreviewPattern (std::vector<SectionRecord> sections, const juce::String& style,
                                     const ControlValues& controls, const HostMusicalContext& context,
                                     const std::vector<BarDescriptor>& descriptors)
{
    // Sections are refined from the bar descriptors before generation. The preview passes then
    // change bars that have already been through the stable passes, and the summary is built again
    // to match them.
    auto pattern = generateLocalPattern (refineSections (std::move (sections), descriptors), style, controls, context);
    runPreviewPasses (pattern.bars, descriptors);
    pattern.summary = buildArrangementSummary (pattern);
    return pattern;
}

} // namespace quellmarks::live::oneshot
