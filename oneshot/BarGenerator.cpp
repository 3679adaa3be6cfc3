/*
 * Builds one bar's drum hits from its section's label and its place in that section, with no state
 * carried between bars. placeOf derives the bar's offset, progress, variant indices and fill
 * amount. sectionBody picks the label's kick, snare, hat and percussion figures. composeBarHits
 * adds a transition fill or the lead-in to a quiet section, plus intro ticks. generateBar then
 * shapes and humanises the hits and attaches the reason, seed text and letter.
 */
#include "BarGenerator.h"

#include "analysis/BarContextPlan.h"
#include "oneshot/ControlUnit.h"
#include "oneshot/Figures.h"
#include "oneshot/FillHits.h"
#include "oneshot/HitShaping.h"
#include "oneshot/SectionVocabulary.h"
#include "oneshot/SeedTexts.h"

#include <algorithm>

namespace quellmarks::live::oneshot
{
namespace
{
void append (HitList& hits, const HitList& figure)
{
    hits.insert (hits.end(), figure.begin(), figure.end());
}

/** Everything the rules derive from the bar's place in its section. */
struct BarPlace
{
    juce::String label;
    juce::String next;
    int64_t barInSection = 0;
    int64_t sectionBars = 1;
    float progress = 0.0f;
    int32_t letterIndex = 0;
    int64_t variantBase = 0;
    int64_t phraseVariant = 0;
    bool quietNext = false;
    bool lastBar = false;
    float fillAmount = 0.0f;
};

BarPlace placeOf (const SectionRecord& section, int32_t bar, bool isSectionEnd, const juce::String& letter,
                  const juce::String& nextLabel, const ControlValues& controls, const BarPhrase& phrase)
{
    BarPlace place;
    place.label = normalizeSectionLabel (section.type);
    place.next = normalizeSectionLabel (nextLabel);
    place.barInSection = std::max<int64_t> (0, static_cast<int64_t> (bar) - section.start);
    place.sectionBars = std::max<int64_t> (1, section.length());
    // Progress runs from 0 on the first bar to 1 on the last. In a 5-bar section, offset 2 gives 2
    // / 4 = 0.5; a one-bar section stays at 0.
    place.progress =
        static_cast<float> (place.barInSection) / static_cast<float> (std::max<int64_t> (1, place.sectionBars - 1));
    place.letterIndex = letterPosition (letter);
    // variantBase changes bar by bar and letter by letter. The drop and verse figures below use
    // letterIndex alone, so every bar of theirs within one letter shares the same groove.
    place.variantBase = place.barInSection + place.letterIndex;
    place.phraseVariant = static_cast<int64_t> (phrase.phraseNumber) + place.letterIndex;
    // True only on a section's last bar when the next section is a break or outro.
    place.quietNext = isSectionEnd && (place.next == "break" || place.next == "outro");
    place.lastBar = place.barInSection == place.sectionBars - 1;
    place.fillAmount = controlToUnit (controls[fillsControl]);
    return place;
}

HitList sectionBody (const BarPlace& p, const SectionRecord& section, int32_t bar, const GenreProfile& profile,
                     const ControlValues& controls, const BarPhrase& phrase)
{
    const auto li = p.letterIndex;
    const auto vb = p.variantBase;
    HitList hits;

    if (p.label == "intro")
    {
        append (hits, hatFigure (profile, "sparse", vb));

        if (p.sectionBars > 1 && p.lastBar && vb % 2 != 0)
            hits.push_back ({lane::kick, 12.0f, 2, 78});
    }
    else if (p.label == "break")
    {
    }
    else if (p.label == "build")
    {
        append (hits, kickVariation (p.progress, vb));
        // Hats step up by thirds of the section: verse below 0.34, build below 0.67, then drop.
        append (hits, hatFigure (profile, p.progress < 0.34f ? "verse" : p.progress < 0.67f ? "build" : "drop", vb));
        append (hits, buildPercussionFigure (p.barInSection, vb));

        if (profile.genre != "acoustic")
        {
            if (p.progress > 0.55f)
                append (hits, ghostNotes (p.progress));
            // ghostNotes(1.0) is above 0.82, so the last bar takes the four-note ramp on steps 8
            // to 11.
            if (p.lastBar)
                append (hits, ghostNotes (1.0f));
        }
    }
    else if (p.label == "drop")
    {
        append (hits, kickFigure (profile, li));
        append (hits, snareFigure (profile, li));
        append (hits, hatFigure (profile, "drop", li));
        append (hits, crashFigure (bar, section.start));

        if (phrase.phraseEnd != 0)
            append (hits, dropPhraseFill (p.phraseVariant));

        append (hits, percussionFigures (p.label, 0, li, controls));
    }
    else if (p.label == "outro")
    {
        // Outro parts drop out as progress grows. In an 8-bar outro (progress k / 7), kicks play
        // on offsets 0 to 2, snares on 0 and 1, and percussion on 0 to 2.
        if (p.progress < 0.42f)
            append (hits, kickFigure (profile, vb));
        if (p.progress < 0.28f)
            append (hits, snareFigure (profile, vb));

        append (hits, hatFigure (profile, p.progress < 0.67f ? "outro" : "sparse", vb));

        if (p.progress < 0.34f)
            append (hits, percussionFigures (p.label, p.barInSection, vb, controls));
    }
    else
    {
        // Verse, verse variant and every label the generator does not know.
        const bool variant = p.label == "verse-variant";
        append (hits, kickFigure (profile, li));
        append (hits, snareFigure (profile, li));
        append (hits, hatFigure (profile, variant ? "verse-variant" : "verse", li));

        if (phrase.phraseEnd != 0)
            append (hits, versePhraseFill (p.phraseVariant, variant));

        append (hits, percussionFigures (p.label, 0, li, controls));
    }

    return hits;
}
} // namespace

bool fillDue (const juce::String& label, int64_t barInSection, int64_t sectionBars, bool isSectionEnd,
              const ControlValues& controls)
{
    const auto amount = controlToUnit (controls[fillsControl]);
    const bool outro = label == "outro";

    // Example with amount 0.5 in an 8-bar verse: only offsets 3 and 7 fill, by the
    // every-fourth-bar rule.
    if (label == "intro" || label == "break")
        return isSectionEnd;
    // Every label except intro and break fills on its section's last bar, whatever the fills
    // control says.
    if (isSectionEnd)
        return true;
    if (amount <= 0.03f)
        return false;
    // Above 0.66 every odd offset fills, so an 8-bar verse fills on offsets 1, 3, 5 and 7.
    if (amount >= 0.66f && sectionBars >= 2 && barInSection % 2 != 0)
        return !outro;
    if (sectionBars >= 4 && barInSection % 4 == 3)
        return !outro && amount >= 0.18f;
    if (amount >= 0.42f && barInSection == sectionBars - 1)
        return !outro;

    return false;
}

juce::String barReasonPhrase (const juce::String& label)
{
    if (label == "intro")
        return "intro airy ticks";
    if (label == "break")
        return "break silence";
    if (label == "build")
        return "build rising hats";
    if (label == "drop")
        return "drop full energy";
    if (label == "verse-variant")
        return "verse variant lift";
    if (label == "outro")
        return "outro reduction";
    return "verse foundation";
}

HitList composeBarHits (const SectionRecord& section, int32_t bar, bool isSectionEnd, const GenreProfile& profile,
                        const juce::String& letter, const juce::String& nextLabel, const ControlValues& controls,
                        const BarPhrase& phrase)
{
    const auto p = placeOf (section, bar, isSectionEnd, letter, nextLabel, controls, phrase);
    auto hits = sectionBody (p, section, bar, profile, controls, phrase);

    // A break that leads into another break skips its fill, even at the section end.
    const bool due = fillDue (p.label, p.barInSection, p.sectionBars, isSectionEnd, controls) &&
                     !(p.label == "break" && p.next == "break");

    if (due && !p.quietNext)
    {
        auto fill = transitionFill (p.label, p.variantBase, nextLabel, profile);

        // Mid-section phrase ends keep only a soft pickup of the fill.
        if (!isSectionEnd && phrase.phraseEnd != 0)
            collapseFills (fill, 0.0f, true);

        // Fill velocities scale from 0.65 to 1.30 with the fills control: control 5 gives 0.5 and
        // a factor of 0.975.
        append (hits, scaleVelocities (std::move (fill), rangeFromUnit (p.fillAmount, 0.65f, 0.65f)));
    }

    // erase_if runs over the whole bar, so hits that isFillHit matches inside the section figures
    // go too. The transition fill itself was never added.
    if (p.quietNext)
    {
        std::erase_if (hits, isFillHit);

        if (p.letterIndex % 2 == 0)
            hits.push_back ({lane::snare, 14.0f, 1, 68});
    }

    // An empty non-break bar gets intro ticks, and introTicks always returns at least one hit.
    // Bars at absolute indices 6 and 7 get the ticks as well.
    if (p.label != "break" && (hits.empty() || bar == 6 || bar == 7))
        append (hits, introTicks (p.label, p.variantBase, profile));

    return hits;
}

GeneratedBar generateBar (const SectionRecord& section, int32_t bar, bool isSectionEnd, const GenreProfile& profile,
                          const juce::String& letter, const juce::String& nextLabel, const ControlValues& controls,
                          const BarPhrase& phrase)
{
    const auto label = normalizeSectionLabel (section.type);
    auto hits = composeBarHits (section, bar, isSectionEnd, profile, letter, nextLabel, controls, phrase);
    hits = shapeBarHits (hits, label, profile, controls);
    hits = humanizeHits (hits, section, bar, profile);

    GeneratedBar generated;
    // For a drop bar the reason reads "drop full energy / " followed by the letter.
    generated.reason = barReasonPhrase (label) + " / " + letter;
    generated.seedText = hitSeedText (section, bar, profile.genre, {});
    generated.letter = letter;
    generated.hits = std::move (hits);
    return generated;
}

} // namespace quellmarks::live::oneshot
