/*
 * Holds the fixed hit figures the bar generator chooses from and the small builders that make
 * them. Most figures are static VariantLists per genre family, hat mode or section label. choose
 * picks one by a variant index taken modulo the list size and returns a copy that callers may
 * edit. A few figures are built by rule instead: hat grids, ghost-note ramps, the build kick and
 * the rising fill run. Steps run 0 to 15 within a bar, with half steps such as 14.5 in rolls.
 */
#include "Figures.h"

#include "analysis/BarContextPlan.h"
#include "oneshot/ControlUnit.h"

#include <algorithm>

namespace quellmarks::live::oneshot
{
namespace
{
using VariantList = std::vector<HitList>;

DrumHit hit (const char* instrument, float step, int32_t length, int32_t velocity)
{
    return {instrument, step, length, velocity};
}

/** A fresh copy of variant v mod n of the first n variants (all of them by default). */
HitList choose (const VariantList& variants, int64_t v, size_t count = 0)
{
    // A count of 0 means the whole list; a non-zero count must not exceed the list's size. The
    // list must not be empty or the modulo divides by zero; every list here has at least two
    // entries.
    const auto n = static_cast<int64_t> (count != 0 ? count : variants.size());
    auto i = v % n;

    // C++ % keeps the sign of v, so a negative index is shifted up: v = -1 with 4 variants gives
    // 3.
    if (i < 0)
        i += n;

    return variants[(size_t)i];
}

HitList sixteenths (int32_t velocity)
{
    // One hat on each of steps 0 to 15.
    return closedHatFigure (15, 1, velocity);
}

HitList eighths (int32_t velocity)
{
    // Steps 0, 2, … 14, eight hats.
    return closedHatFigure (14, 2, velocity);
}

enum class Family
{
    general,
    trap,
    acoustic
};

// Any genre other than trap and acoustic uses the general lists.
Family familyOf (const GenreProfile& profile)
{
    if (profile.genre == "trap")
        return Family::trap;
    if (profile.genre == "acoustic")
        return Family::acoustic;
    return Family::general;
}

const VariantList& kickVariants (Family family)
{
    using namespace lane;
    // The families hold different counts (4, 3 and 3), so one variant index can land on different
    // grooves in each.
    static const VariantList general{
        {hit (kick, 0, 2, 112), hit (kick, 4, 2, 108), hit (kick, 8, 2, 112), hit (kick, 12, 2, 108)},
        {hit (kick, 0, 2, 110), hit (kick, 8, 2, 104)},
        {hit (kick, 0, 2, 110), hit (kick, 6, 1, 92), hit (kick, 10, 1, 98)},
        {hit (kick, 0, 2, 106), hit (kick, 8, 2, 102)},
    };
    static const VariantList trap{
        {hit (kick, 0, 2, 110), hit (kick, 7, 1, 96), hit (kick, 11, 1, 92), hit (kick, 14, 1, 86)},
        {hit (kick, 0, 2, 110), hit (kick, 8, 2, 104)},
        {hit (kick, 0, 2, 110), hit (kick, 6, 1, 92), hit (kick, 10, 1, 98)},
    };
    static const VariantList acoustic{
        {hit (kick, 0, 2, 86), hit (kick, 8, 2, 80)},
        {hit (kick, 0, 2, 106), hit (kick, 8, 2, 102)},
        {hit (kick, 0, 2, 110), hit (kick, 8, 2, 104)},
    };

    return family == Family::trap ? trap : family == Family::acoustic ? acoustic : general;
}

const VariantList& snareVariants (Family family)
{
    using namespace lane;
    static const VariantList general{
        {hit (snare, 4, 2, 96), hit (snare, 12, 2, 98)},
        {hit (snare, 4, 2, 94), hit (snare, 11, 1, 68), hit (snare, 12, 2, 100)},
        {hit (snare, 8, 2, 102)},
        {hit (snare, 4, 2, 92), hit (snare, 12, 2, 104), hit (snare, 15, 1, 66)},
    };
    static const VariantList trap{
        {hit (snare, 8, 2, 102)},
        {hit (snare, 8, 2, 98), hit (perc1, 15, 1, 72)},
        {hit (snare, 8, 2, 104), hit (perc2, 12, 1, 74)},
    };
    static const VariantList acoustic{
        {hit (snare, 4, 2, 72), hit (snare, 12, 2, 75)},
        {hit (snare, 4, 2, 68), hit (snare, 12, 2, 74)},
        {hit (snare, 4, 2, 74), hit (snare, 12, 2, 78)},
    };

    return family == Family::trap ? trap : family == Family::acoustic ? acoustic : general;
}

const VariantList& hatVariantsForMode (const juce::String& mode)
{
    using namespace lane;
    // The last sparse variant is empty, so indices 3, 7 and so on give a bar with no hats.
    static const VariantList sparse{
        closedHatSteps ({2, 10}, 34),
        closedHatSteps ({4, 12}, 36),
        closedHatSteps ({14}, 33),
        {},
    };
    static const VariantList build{
        sixteenths (74),
        concatHitLists ({sixteenths (77), {hit (openHat, 14, 2, 74)}}),
        sixteenths (72),
    };
    static const VariantList drop{
        concatHitLists ({sixteenths (82), {hit (openHat, 2, 2, 88), hit (openHat, 10, 2, 88)}}),
        concatHitLists ({closedHatSteps ({0, 1, 2, 4, 6, 7, 8, 10, 12, 14, 15}, 80),
                         {hit (openHat, 2, 2, 90), hit (openHat, 10, 2, 90)}}),
        concatHitLists (
            {sixteenths (82),
             {hit (openHat, 2, 2, 88), hit (openHat, 6, 2, 88), hit (openHat, 10, 2, 88), hit (openHat, 14, 2, 88)}}),
    };
    static const VariantList verseVariant{
        eighths (75),
        concatHitLists ({eighths (78), {hit (openHat, 14, 2, 72)}}),
        closedHatSteps ({1, 2, 5, 6, 9, 10, 13, 14}, 73),
    };
    static const VariantList outro{
        closedHatSteps ({2, 6, 10, 14}, 72),
        closedHatSteps ({0, 8}, 70),
        closedHatSteps ({2, 10}, 72),
        closedHatSteps ({6}, 70),
    };
    static const VariantList verse{
        closedHatSteps ({2, 6, 10, 14}, 76),
        closedHatSteps ({0, 4, 8, 12}, 72),
        closedHatSteps ({2, 6, 9, 14}, 74),
        closedHatSteps ({2, 6, 10, 13, 14}, 70),
    };

    // Any mode not named here falls back to the verse list.
    if (mode == "sparse")
        return sparse;
    if (mode == "build")
        return build;
    if (mode == "drop")
        return drop;
    if (mode == "verse-variant")
        return verseVariant;
    if (mode == "outro")
        return outro;
    return verse;
}

/** The genre's own hat lists where it has them, else null. */
const VariantList* genreHatVariants (const GenreProfile& profile, const juce::String& mode)
{
    using namespace lane;
    static const VariantList trap{
        eighths (73),
        sixteenths (76),
        concatHitLists ({eighths (74), closedHatSteps ({13, 14, 15}, 82)}),
    };
    static const VariantList acoustic{
        eighths (64),
        closedHatSteps ({0, 2, 4, 6, 8, 10, 12, 14}, 66),
        closedHatSteps ({0, 4, 8, 12}, 62),
    };
    static const VariantList popDrop{
        eighths (75),
        concatHitLists ({eighths (78), {hit (openHat, 14, 2, 72)}}),
    };

    // Trap replaces every mode except sparse and outro, including modes that have no list of their
    // own. Acoustic replaces only build and drop; pop replaces only drop.
    if (profile.genre == "trap" && mode != "sparse" && mode != "outro")
        return &trap;
    if (profile.genre == "acoustic" && (mode == "build" || mode == "drop"))
        return &acoustic;
    if (profile.genre == "pop" && mode == "drop")
        return &popDrop;
    return nullptr;
}

const VariantList* percussionVariants (const juce::String& label)
{
    using namespace lane;
    static const VariantList verse{
        {hit (perc1, 12, 1, 31)},
        {hit (perc1, 4, 1, 33)},
        {hit (perc2, 15, 1, 30)},
        {},
    };
    static const VariantList verseVariant{
        {hit (perc1, 4, 1, 74), hit (perc1, 12, 1, 74)},
        {hit (perc2, 3, 1, 76), hit (perc2, 11, 1, 76)},
    };
    static const VariantList drop{
        {hit (perc1, 4, 1, 86), hit (perc1, 12, 1, 86)},
        {hit (perc2, 3, 1, 88), hit (perc2, 7, 1, 88), hit (perc2, 11, 1, 88), hit (perc2, 15, 1, 88)},
    };
    static const VariantList outro{
        {hit (perc1, 12, 1, 31)},
        {},
        {hit (perc2, 10, 1, 28)},
        {},
    };

    // Other labels, including intro, break and build, get no percussion here; builds use
    // buildPercussionFigure instead.
    if (label == "verse")
        return &verse;
    if (label == "verse-variant")
        return &verseVariant;
    if (label == "drop")
        return &drop;
    if (label == "outro")
        return &outro;
    return nullptr;
}
} // namespace

//==============================================================================
HitList closedHatFigure (int32_t lastStep, int32_t stride, int32_t velocity)
{
    HitList hits;
    // A stride below 1 is treated as 1 so the loop always advances. A negative lastStep gives an
    // empty list.
    const auto by = std::max (stride, 1);

    // The step is int64, so it cannot overflow when lastStep is near the int32 limit.
    for (int64_t step = 0; step <= lastStep; step += by)
        hits.push_back ({lane::closedHat, static_cast<float> (step), 1, velocity});

    return hits;
}

HitList closedHatSteps (std::initializer_list<int32_t> steps, int32_t velocity)
{
    HitList hits;

    for (const auto step : steps)
        hits.push_back ({lane::closedHat, static_cast<float> (step), 1, velocity});

    return hits;
}

HitList snareGhostFigure (std::initializer_list<int32_t> steps, int32_t baseVelocity)
{
    HitList hits;

    // Velocity rises with the step: steps 8 to 11 at base 62 give 70, 71, 72 and 73.
    for (const auto step : steps)
        hits.push_back ({lane::snare, static_cast<float> (step), 1, baseVelocity + step});

    return hits;
}

HitList scaleVelocities (HitList hits, float factor)
{
    // The list is taken by value and the scaled copy is returned; 20 and 115 are passed to
    // roundedVelocity as its bounds.
    for (auto& h : hits)
        h.velocity = roundedVelocity (static_cast<float> (h.velocity) * factor, 20, 115);

    return hits;
}

HitList concatHitLists (std::initializer_list<HitList> lists)
{
    HitList joined;

    for (const auto& list : lists)
        joined.insert (joined.end(), list.begin(), list.end());

    return joined;
}

float rangeFromUnit (float t, float base, float span)
{
    // t is clamped first, so the result stays between base and base + span: 0.55 and 0.70 give a
    // range of 0.55 to 1.25.
    return base + std::clamp (t, 0.0f, 1.0f) * span;
}

//==============================================================================
HitList kickFigure (const GenreProfile& profile, int64_t v)
{
    return choose (kickVariants (familyOf (profile)), v);
}

HitList snareFigure (const GenreProfile& profile, int64_t v)
{
    return choose (snareVariants (familyOf (profile)), v);
}

HitList hatFigure (const GenreProfile& profile, const juce::String& mode, int64_t v)
{
    if (const auto* replaced = genreHatVariants (profile, mode))
        return choose (*replaced, v);

    return choose (hatVariantsForMode (mode), v);
}

HitList kickVariation (float progress, int64_t v)
{
    HitList hits;
    // Example: progress 0.5 with v = 3 gives kicks at 0, 8 and 14, all at velocity 78. From 0.67
    // on there are four beat kicks at 91, plus 14 on odd v.
    const int32_t velocity = progress < 0.67f ? 78 : 91;
    const auto add = [&] (float step) { hits.push_back ({lane::kick, step, 2, velocity}); };

    if (progress < 0.34f)
    {
        add (0.0f);
    }
    else if (progress < 0.67f)
    {
        add (0.0f);
        add (8.0f);
    }
    else
    {
        for (const auto step : {0.0f, 4.0f, 8.0f, 12.0f})
            add (step);
    }

    // A negative odd v also passes, because its remainder is -1, not 0.
    if (v % 2 != 0 && progress >= 0.34f)
        add (14.0f);

    return hits;
}

HitList ghostNotes (float amount)
{
    // Above 0.82 the ramp covers steps 8 to 11 (velocities 70 to 73); otherwise steps 10 and 11
    // (72 and 73).
    return amount > 0.82f ? snareGhostFigure ({8, 9, 10, 11}, 62) : snareGhostFigure ({10, 11}, 62);
}

HitList buildPercussionFigure (int64_t barInSection, int64_t v)
{
    using namespace lane;
    static const VariantList variants{
        {hit (perc1, 12, 1, 74)},
        {hit (tom1, 14, 1, 76)},
        {hit (perc2, 7, 1, 74), hit (tom2, 15, 1, 82)},
        {hit (tom1, 11, 1, 76), hit (perc1, 15, 1, 79)},
    };

    // Adding barInSection walks the list as the build goes on.
    return choose (variants, v + barInSection);
}

HitList percussionFigures (const juce::String& label, int64_t offset, int64_t v, const ControlValues& controls)
{
    const auto* variants = percussionVariants (label);

    if (variants == nullptr)
        return {};

    // The fill style control scales percussion velocities from 0.55 to 1.25. At control 5 the
    // factor is 0.9, so a velocity of 86 becomes about 77.
    const auto scale = rangeFromUnit (controlToUnit (controls[fillStyleControl]), 0.55f, 0.70f);
    return scaleVelocities (choose (*variants, v + offset), scale);
}

HitList dropPhraseFill (int64_t v)
{
    using namespace lane;
    static const VariantList variants{
        snareGhostFigure ({13, 15}, 78),
        {hit (tom2, 14, 1, 94)},
        {hit (perc1, 13, 1, 82), hit (tom1, 15, 1, 93)},
        {hit (snare, 14, 1, 89), hit (perc2, 15, 1, 86)},
    };

    return choose (variants, v);
}

HitList versePhraseFill (int64_t v, bool lift)
{
    using namespace lane;
    static const VariantList plain{
        {hit (snare, 13, 1, 31), hit (snare, 15, 1, 38)},
        {hit (snare, 15, 1, 32)},
        {hit (snare, 7, 1, 29)},
        {hit (perc1, 15, 1, 30)},
    };
    static const VariantList lifted{
        {hit (tom1, 13, 1, 84), hit (tom2, 15, 1, 91)},
        {hit (snare, 15, 1, 84)},
        {hit (snare, 7, 1, 72)},
        {hit (perc1, 15, 1, 76)},
    };

    // lift selects the louder list. Both lists use the same positions except the first variant,
    // where the lifted list uses toms.
    return choose (lift ? lifted : plain, v);
}

HitList crashFigure (int32_t bar, int32_t sectionStart)
{
    // Only a section's first bar gets the crash, with length 3 at velocity 112.
    if (bar == sectionStart)
        return {hit (lane::crash, 0, 3, 112)};

    return {DrumHit{}};
}

HitList breakFill (int64_t v)
{
    using namespace lane;
    static const VariantList variants{
        {hit (snare, 15, 1, 86)},
        {hit (snare, 14, 1, 78), hit (snare, 15, 1, 90)},
        {hit (snare, 14.5f, 1, 76), hit (snare, 15, 1, 88)},
        {hit (snare, 14, 1, 74), hit (snare, 14.5f, 1, 82), hit (snare, 15, 1, 92)},
    };

    return choose (variants, v);
}

HitList fillRun (int64_t v)
{
    // Even v runs on snare; odd v, negative ones included, runs on tom2.
    const auto* instrument = v % 2 == 0 ? lane::snare : lane::tom2;
    // The run climbs from step 8 to 15.5 and from velocity 76 to 115, tightening to half steps at
    // the end.
    const std::pair<float, int32_t> run[] = {{8.0f, 76},   {10.0f, 82},  {12.0f, 89},  {13.0f, 94},
                                             {14.0f, 101}, {14.5f, 106}, {15.0f, 111}, {15.5f, 115}};
    HitList hits;

    for (const auto& [step, velocity] : run)
        hits.push_back (hit (instrument, step, 1, velocity));

    return hits;
}

HitList transitionFill (const juce::String& label, int64_t v, const juce::String& nextLabel,
                        const GenreProfile& profile)
{
    using namespace lane;
    static const VariantList introFills{
        {hit (closedHat, 14, 1, 33)},
        {hit (perc2, 15, 1, 30)},
        {hit (closedHat, 12, 1, 32), hit (closedHat, 14, 1, 38)},
        {},
    };
    static const HitList hatRoll{hit (closedHat, 8, 1, 74),   hit (closedHat, 10, 1, 78),
                                 hit (closedHat, 12, 1, 84),  hit (closedHat, 13, 1, 88),
                                 hit (closedHat, 14, 1, 94),  hit (closedHat, 14.5f, 1, 99),
                                 hit (closedHat, 15, 1, 106), hit (closedHat, 15.5f, 1, 111)};
    static const VariantList generic{
        snareGhostFigure ({8, 9, 10, 11}, 76),
        {hit (tom1, 8, 1, 82), hit (tom2, 10, 1, 90), hit (perc1, 11, 1, 86)},
        snareGhostFigure ({8, 9, 10, 11}, 72),
        {hit (tom1, 9, 1, 88), hit (tom2, 10, 1, 94), hit (snare, 11, 1, 104)},
    };

    // Cases are tried in order: break, intro, build into a drop, build or anything into a drop,
    // then the rest.
    const auto next = normalizeSectionLabel (nextLabel);

    if (label == "break")
        return breakFill (v);
    if (label == "intro")
        return choose (introFills, v);
    if (label == "build" && next == "drop")
        return profile.fillStyle == "hat-roll" ? hatRoll : fillRun (v);

    // Into a drop, or inside a build, only the first two generic fills take part.
    if (label == "build" || next == "drop")
        return choose (generic, v, 2);

    return choose (generic, v);
}

HitList introTicks (const juce::String& label, int64_t v, const GenreProfile& profile)
{
    // Intro bars get a single quiet hat at step 14.
    if (label == "intro")
        return {hit (lane::closedHat, 14, 1, 34)};

    // Other labels get a louder hat at 14 plus at most the first two hits of the label's
    // transition fill, called with no next label.
    HitList hits{hit (lane::closedHat, 14, 1, 72)};
    const auto fill = transitionFill (label, v, {}, profile);
    // std::min copies a fill with fewer than two hits whole.
    hits.insert (hits.end(), fill.begin(), fill.begin() + (std::ptrdiff_t)std::min<size_t> (fill.size(), 2));
    return hits;
}

} // namespace quellmarks::live::oneshot
