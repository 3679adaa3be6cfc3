/*
 * Derives hit velocities for the expression stage. applyImpact adds a rounded change to each basis
 * velocity, scaled by IMPACT's distance from neutral, the section intensity and the hit's role.
 * dynamicsDelta returns one small change per event together with its reason.
 * findExpressionReference matches an event to a planned transition and supplies the fill argument
 * that dynamicsDelta takes. Broken plan references throw std::invalid_argument rather than being
 * skipped.
 */
#include "ExpressionDynamics.h"

#include "ExpressionPolicy.h"
#include "performance/DrumVocabulary.h"
#include "performance/FilledPerformance.h"
#include "performance/plan/ControlResponsePolicy.h"
#include "performance/plan/HostGrid.h"
#include "performance/transitions/TransitionPlan.h"

#include <stdexcept>

namespace quellmarks::live
{

namespace
{
// One message for every broken reference, so each caller throws the text its header promises.
[[noreturn]] void throwReferenceMissing()
{
    throw std::invalid_argument ("Expression reference missing from plan");
}

/** The policy lists the factors main, support, accent below neutral, then the same above. */
int64_t impactRoleFactor (bool louder, uint8_t role)
{
    // Roles other than main and accent count as support, and louder adds 3, so a louder accent
    // reads index 5 of the policy table.
    const size_t roleIndex = role == eventRole::main ? 0 : role == eventRole::accent ? 2 : 1;
    return controlResponsePolicy::impactRoleFactors[(louder ? 3 : 0) + roleIndex];
}

int64_t hostBarIndex (int64_t t, int64_t gridPhase)
{
    return (t + gridPhase) / hostBarLength;
}

int barDynamicsOf (const SongPlan& plan, const PerformanceEvent& event, const PlannedPhrase& phrase)
{
    const auto barInPhrase =
        hostBarIndex (event.nominal, plan.gridPhase) - hostBarIndex (phrase.window.start, plan.gridPhase);
    // The double modulo keeps the index in 0..3 even for a bar before the phrase start:
    // barInPhrase -1 gives ((-1 % 4) + 4) % 4 = 3, so dynamics 0, while bar 2 gives +1.
    const auto size = static_cast<int64_t> (expressionPolicy::barDynamics.size());
    return expressionPolicy::barDynamics[static_cast<size_t> (((barInPhrase % size) + size) % size)];
}

/** Fills grow louder towards the landing, from a little below the groove. */
int64_t fillDirectionDelta (const SongPlan& plan, const PerformanceEvent& event, const PlannedTransition& fill)
{
    const auto* target = plan.sectionWithId (fill.targetSection);

    // An empty window holds no note: the reference cannot be this plan's.
    if (target == nullptr || fill.landing <= fill.fillStart)
        throwReferenceMissing();

    // Scales the onset's place in the fill window to eighths: halfway gives 4, so +2 over a dense
    // hat and 0 otherwise, and the first note gets -2 or -4.
    const auto rise = (event.nominal - fill.fillStart) * 8 / (fill.landing - fill.fillStart);
    return rise - (target->denseHat ? 2 : 4);
}
} // namespace

int impactVelocityChange (uint16_t amount, uint8_t role, uint16_t intensityPermille)
{
    using namespace controlResponsePolicy;

    if (amount == neutral)
        return 0;

    const bool louder = amount > neutral;
    const int64_t distance = louder ? amount - neutral : neutral - amount;
    const int64_t weight = impactBase + int64_t{intensityPermille} * impactIntensityWeight / fullScale;
    const int64_t design = distance * weight * impactRoleFactor (louder, role);
    // Rounds 2 * design / 1,000,000 half up on the magnitude, so design 3,250,000 gives 7,000,000
    // / 1,000,000 = 7; the sign is applied afterwards, so louder and quieter round alike.
    const auto change = static_cast<int> ((2 * design + 500'000) / 1'000'000);
    return louder ? change : -change;
}

void applyImpact (const SongPlan& plan, DrumPerformance& basis)
{
    const auto& response = plan.controlResponse;

    if ((response.mask & controlResponseBit::impact) == 0 || response.impact == controlResponsePolicy::neutral)
        return;

    for (auto& event : basis.events)
    {
        const auto intensity = sectionIntensityPermille (plan, event.nominal, event.nominal + 1);
        const int velocity = event.velocity + impactVelocityChange (response.impact, event.role, intensity);

        // Events before the failing one have already been rewritten when this throws.
        if (velocity < 1 || velocity > 127)
            throw std::invalid_argument ("Impact design exceeds MIDI velocity; no writer clipping");

        event.velocity = static_cast<uint8_t> (velocity);
    }
}

int64_t dynamicsDelta (const TransitionPlan& plan, const PerformanceEvent& event, const EventOwner& owner,
                       const PlannedTransition* fill, bool landingAnchor, std::string& reason)
{
    const auto& song = plan.songPlan;
    const auto* section = song.sectionWithId (owner.section);
    const auto* phrase = song.phraseWithId (owner.phrase);

    if (section == nullptr || phrase == nullptr)
        throwReferenceMissing();

    // A fill note takes only the ramp, with no bar dynamics, and is not checked as a landing
    // anchor or hi-hat.
    if (fill != nullptr)
    {
        const auto delta = fillDirectionDelta (song, event, *fill);
        reason = velocityReason::fillDirection;
        return delta;
    }

    const bool dense = section->denseHat;
    const int bar = barDynamicsOf (song, event, *phrase);

    // The cases are tried in order: fill, then landing anchor, then hi-hat, then the main-role
    // lean. A dense-hat landing in a +1 bar gets 1 + 4 = 5.
    if (landingAnchor)
    {
        reason = velocityReason::landingAccent;
        return bar + (dense ? 4 : 2);
    }

    if (event.instrument == instrument::hiHat)
    {
        reason = event.role == eventRole::accent ? velocityReason::hatAccent : velocityReason::hatSupport;
        // A support hat off the host beat is pulled down further than one on it.
        const bool offBeatSupport =
            event.role == eventRole::support && (event.nominal + song.gridPhase) % hostBeatLength != 0;

        if (offBeatSupport)
            return bar + (dense ? -1 : -3);

        return bar + (dense ? 2 : 0);
    }

    reason = velocityReason::mainRole;
    return bar + (dense ? 2 : -2);
}

const PlannedTransition* findExpressionReference (const TransitionPlan& plan, const FilledPerformance& filled,
                                                  uint64_t eventId)
{
    for (const auto& reference : filled.references)
    {
        // Only the event's contribution-0 references count, and the first one decides: if its
        // transition is not planned, the search throws instead of trying later references.
        if (reference.event != eventId || reference.contribution != 0)
            continue;

        for (const auto& transition : plan.transitions)
            if (transition.id == reference.transition)
                return &transition;

        throwReferenceMissing();
    }

    return nullptr;
}

} // namespace quellmarks::live
