#pragma once

#include "analysis/ControlValues.h"
#include "oneshot/GenreProfile.h"
#include "oneshot/PatternRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>

/** The instrument figures the one-shot bar generator places in a bar. Most hold a fixed
    list of variants and return a fresh copy of variant v mod n. Pure, no state, no
    errors; any thread. */
namespace quellmarks::live::oneshot
{

//==============================================================================
// Building blocks

/** Closed hats at 0, stride, 2 x stride, ... up to lastStep, length 1; empty for a
    negative lastStep. A stride below 1 counts as 1. */
HitList closedHatFigure (int32_t lastStep, int32_t stride, int32_t velocity);

/** One closed hat of length 1 at each step, in order. */
HitList closedHatSteps (std::initializer_list<int32_t> steps, int32_t velocity);

/** One snare of length 1 at each step, in order, at baseVelocity + step. */
HitList snareGhostFigure (std::initializer_list<int32_t> steps, int32_t baseVelocity);

/** Every velocity rounded from velocity x factor, halves away from zero, within 20..115. */
HitList scaleVelocities (HitList hits, float factor);

HitList concatHitLists (std::initializer_list<HitList> lists);

/** base + clamp (t, 0, 1) x span. */
float rangeFromUnit (float t, float base, float span);

//==============================================================================
// Figure generators. v is a variant number, never negative.

/** By genre family: "trap", "acoustic" or the general lists. */
HitList kickFigure (const GenreProfile& profile, int64_t v);
HitList snareFigure (const GenreProfile& profile, int64_t v);

/** By mode ("sparse", "build", "drop", "verse-variant", "outro", anything else the verse
    lists); trap, acoustic and pop replace some of the lists. */
HitList hatFigure (const GenreProfile& profile, const juce::String& mode, int64_t v);

/** The kick of a build bar: denser and louder as the section progresses. */
HitList kickVariation (float progress, int64_t v);

/** Rising snare ghosts of a build bar, four of them above 0.82. */
HitList ghostNotes (float amount);

HitList buildPercussionFigure (int64_t barInSection, int64_t v);

/** The percussion layer of verse, verse-variant, drop and outro bars (empty for any other
    label), variant v + offset, scaled by FILL STYLE to 0.55..1.25 of its velocity. */
HitList percussionFigures (const juce::String& label, int64_t offset, int64_t v, const ControlValues& controls);

HitList dropPhraseFill (int64_t v);
HitList versePhraseFill (int64_t v, bool lift);

/** A crash on the section's first bar, else the placeholder hit that shaping removes. */
HitList crashFigure (int32_t bar, int32_t sectionStart);

HitList breakFill (int64_t v);

/** A build's run into a drop: snares for an even v, toms for an odd one. */
HitList fillRun (int64_t v);

/** The fill at a bar's end, by label and the next section's label (normalised here). */
HitList transitionFill (const juce::String& label, int64_t v, const juce::String& nextLabel,
                        const GenreProfile& profile);

/** The soft tick of an intro, or a hat with the start of the label's transition fill. */
HitList introTicks (const juce::String& label, int64_t v, const GenreProfile& profile);

} // namespace quellmarks::live::oneshot
