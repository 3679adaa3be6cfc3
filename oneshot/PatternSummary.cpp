/*
 * Turns a finished one-shot pattern into the arrangement panel's text lines. Section labels are
 * normalised and counted, and sections in a row that share a display word collapse into one word
 * of the structure line. The intensity steps between neighbouring sections are graded as strong or
 * moderate, and the first bar's phrase length chooses the phrase line. Repeat consistency compares
 * the groove anchors of verse and drop bars with those of the first bar at the same phrase
 * position in the same section. An empty section list gives five fixed fallback texts and low
 * confidence.
 */
#include "PatternSummary.h"

#include "analysis/BarContextPlan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace quellmarks::live::oneshot
{
namespace
{
bool isOnBeat (float half, std::initializer_list<float> steps)
{
    return std::find (steps.begin(), steps.end(), half) != steps.end();
}

bool isGrooveAnchor (const DrumHit& hit)
{
    // The step is rounded to a half step first, so a kick at 3.8 counts as the beat at 4, but one
    // at 3.7 (rounded to 3.5) does not.
    const auto half = halfStepPosition (hit.step);
    const auto& name = hit.instrument;

    if (name.equalsIgnoreCase (lane::kick))
        return isOnBeat (half, {0.0f, 4.0f, 8.0f, 12.0f});
    if (name.equalsIgnoreCase (lane::snare))
        return isOnBeat (half, {4.0f, 8.0f, 12.0f});
    if (name.equalsIgnoreCase (lane::closedHat) || name.equalsIgnoreCase (lane::ride))
        return isOnBeat (half, {0.0f, 2.0f, 4.0f, 6.0f, 8.0f, 10.0f, 12.0f, 14.0f});

    return false;
}

// Each key is the instrument name as written plus the rounded whole step, for example "kick@4", so
// two names that differ only in case give different keys.
std::set<juce::String> anchorKeys (const HitList& hits)
{
    std::set<juce::String> keys;

    for (const auto& hit : hits)
        if (isGrooveAnchor (hit))
            keys.insert (hit.instrument + "@" + juce::String (wholeStepPosition (hit.step)));

    return keys;
}

// field must lie in 0..4; each index is one of the five summary lines, in the order the
// empty-section branch uses them.
juce::String noSectionsText (int field)
{
    static const char* const texts[] = {"Low confidence arrangement map", "4-bar default used",
                                        "Transitions held conservative", "No repeat pattern confirmed",
                                        "Conservative fills selected"};
    return texts[field];
}
} // namespace

juce::String sectionDisplayName (const juce::String& label)
{
    const auto l = normalizeSectionLabel (label);

    if (l == "intro")
        return "Intro";
    if (l == "build")
        return "Build";
    if (l == "drop")
        return "Drop";
    if (l == "break")
        return "Break";
    if (l == "outro")
        return "Outro";
    if (l == "bridge")
        return "Bridge";
    // Any label without a word of its own, "verse-variant" among them, shows as "Verse".
    return "Verse";
}

float repeatConsistency (const LocalPattern& pattern)
{
    std::map<std::pair<int32_t, int32_t>, std::set<juce::String>> references;
    int64_t matched = 0;
    int64_t total = 0;

    for (const auto& bar : pattern.bars)
    {
        // Phrase-end bars are left out, so fills at phrase ends do not lower the score.
        if (!(bar.label == "verse" || bar.label == "verse-variant" || bar.label == "drop") || bar.phrase.phraseEnd != 0)
            continue;

        auto keys = anchorKeys (bar.hits);

        if (keys.empty())
            continue;

        // The first anchored bar at a given section start and phrase position becomes the
        // reference. try_emplace leaves keys untouched when the key already exists, so a later bar
        // still has its own set for the comparison below.
        const auto [reference, fresh] =
            references.try_emplace ({bar.sectionStart, bar.phrase.positionInPhrase}, std::move (keys));

        if (fresh)
            continue;

        // matched counts the reference anchors that the later bar keeps, and total counts every
        // reference anchor. A 6-anchor reference with 5 of them kept adds 5 to matched and 6 to
        // total.
        for (const auto& key : reference->second)
            matched += static_cast<int64_t> (keys.count (key));

        total += static_cast<int64_t> (reference->second.size());
    }

    if (total == 0)
        return 1.0f;

    return std::clamp (static_cast<float> (matched) / static_cast<float> (total), 0.0f, 1.0f);
}

ArrangementSummary buildArrangementSummary (const LocalPattern& pattern)
{
    ArrangementSummary summary;
    const auto& sections = pattern.sections;

    if (sections.empty())
    {
        summary.structure = noSectionsText (0);
        summary.phrase = noSectionsText (1);
        summary.transitions = noSectionsText (2);
        summary.repeats = noSectionsText (3);
        summary.fills = noSectionsText (4);
        summary.confidence = "low";
        return summary;
    }

    std::map<juce::String, int> counts;
    juce::StringArray names;

    for (const auto& section : sections)
    {
        const auto label = normalizeSectionLabel (section.type);
        ++counts[label];

        const auto name = sectionDisplayName (label);

        // Only runs are merged: verse, verse-variant, drop, verse gives "Verse -> Drop -> Verse".
        if (names.isEmpty() || names[names.size() - 1] != name)
            names.add (name);
    }

    const auto count = [&counts] (const char* label)
    {
        const auto found = counts.find (label);
        return found != counts.end() ? found->second : 0;
    };

    // With no bars the phrase length falls back to 4; the generator gives every bar the same
    // length, so the first bar stands for the song.
    const auto phraseLength = pattern.bars.empty() ? 4 : pattern.bars.front().phrase.phraseLength;
    const bool eightBars = phraseLength > 7;

    int strong = 0;
    int moderate = 0;

    for (size_t i = 1; i < sections.size(); ++i)
    {
        const auto d = std::fabs (sections[i - 1].intensity - sections[i].intensity);

        // Example: intensities 0.2 then 0.55 differ by 0.35, a strong transition; 0.5 then 0.62
        // differ by 0.12, a moderate one.
        if (d >= 0.28f)
            ++strong;
        else if (d >= 0.12f)
            ++moderate;
    }

    juce::StringArray fills;

    if (count ("verse") > 0 || count ("verse-variant") > 0)
        fills.add ("Restrained verse");
    if (count ("build") > 0)
        fills.add ("Escalating build");
    if (count ("drop") > 0)
        fills.add ("Major fill into drop");

    // The structure and fills lines, and medium confidence, appear only when intro, build, drop
    // and outro are all present; otherwise the fallback texts are used.
    const bool complete = count ("intro") > 0 && count ("build") > 0 && count ("drop") > 0 && count ("outro") > 0;

    summary.structure = complete ? names.joinIntoString (" -> ") : noSectionsText (0);
    summary.phrase = eightBars ? "8 bars detected" : "4-bar default used";
    summary.transitions = juce::String (strong) + " strong / " + juce::String (moderate) + " moderate";

    if (count ("verse") > 1 || count ("verse-variant") > 1)
        summary.repeats = "Repeated verse structure detected";
    else if (count ("drop") > 1)
        summary.repeats = "Repeated drop structure detected";
    else
        summary.repeats = noSectionsText (3);

    summary.fills = complete && !fills.isEmpty() ? fills.joinIntoString ("\n") : noSectionsText (4);
    summary.confidence = complete && eightBars ? "medium" : "low";
    summary.count = repeatConsistency (pattern);
    return summary;
}

} // namespace quellmarks::live::oneshot
