/*
 * Routes a finished song plan to one transition planner and checks a stored plan against a fresh
 * run. Planning first validates the song plan and runs the policy encoders for their refusals. It
 * then takes the first matching route: the FILLS amount, the RISE response, the musical cadence,
 * and finally the rhythm policy. Verification re-plans from the stored song plan and options,
 * compares request keys and fingerprints, and reports errors instead of throwing.
 */
#include "TransitionPlanning.h"

#include "CadenceFills.h"
#include "StandardTransitions.h"
#include "analysis/PolicyKeys.h"
#include "performance/EventContract.h"
#include "performance/plan/SongPlanValidator.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace quellmarks::live
{

namespace
{
const char* const riseResponsePrefix = "rise-response-v1 opportunity baseline: ";

/** The RISE response is fill-use selection at the RISE response amount over the musical
    cadence at full RISE; its rows are kept apart from the FILLS rows. */
TransitionPlan planRiseResponse (const SongPlan& songPlan, const TransitionOptions& options)
{
    if (options.riseResponseVersion != 1 || options.riseResponseAmount > fullAmount || options.fillUseVersion != 0 ||
        options.risePolicy != musicalCadencePolicy)
        throw std::invalid_argument ("Invalid RiseResponseV1 dispatch");

    // The derived options turn the RISE response amount into a FILLS amount at full RISE, and they
    // name no RISE response of their own.
    auto derived = options;
    derived.riseAmount = fullAmount;
    derived.fillUseVersion = 1;
    derived.fillAmount = options.riseResponseAmount;
    derived.riseResponseVersion = 0;
    derived.riseResponseAmount = neutralAmount;

    auto plan = applyFillUse (songPlan, derived);
    // A moved-from vector is valid but holds unspecified contents, so it is cleared to leave the
    // FILLS rows empty.
    plan.riseResponseDecisions = std::move (plan.fillUseDecisions);
    plan.fillUseDecisions.clear();

    for (auto& row : plan.riseResponseDecisions)
        row.reason.insert (0, riseResponsePrefix);

    // The caller's options are put back before the request head and fingerprint are taken, so both
    // describe the RISE response and not the derived FILLS options.
    plan.options = options;
    plan.request = options.enabled != 0 ? transitionRequestHead (songPlan, options) : songPlan.request;
    plan.structuralFingerprint = encodeTransitionPlan (plan);
    return plan;
}
} // namespace

TransitionPlan planTransitions (const SongPlan& songPlan, const TransitionOptions& options)
{
    if (!validateSongPlan (songPlan).empty())
        throw std::invalid_argument ("invalid foundation song plan");

    // The results are discarded: these calls only throw for options that no policy encoding
    // accepts, before any route runs.
    encodeFillUsePolicy (options);
    encodeTransitionPolicy (songPlan, options);

    if (options.fillUseVersion == 1)
        return applyFillUse (songPlan, options);
    if (options.riseResponseVersion != 0)
        return planRiseResponse (songPlan, options);
    if (options.risePolicy == musicalCadencePolicy)
        return planCadenceAndReturnFills (songPlan, options);

    switch (songPlan.foundation.rhythmPolicy)
    {
        case 2:
            return planReturnFills (songPlan, options);
        case 3:
            return planContinuityFills (songPlan, options);
        default:
            return planStandardTransitions (songPlan, options);
    }
}

std::vector<std::string> verifyFrozenTransitionPlan (const TransitionPlan& plan)
{
    auto errors = validateSongPlan (plan.songPlan);
    if (!errors.empty())
        return errors;

    try
    {
        // Re-plans from the stored inputs; a throw here lands in the catch below.
        const auto fresh = planTransitions (plan.songPlan, plan.options);

        for (auto& text : validatePerformance (plan.request, plan.songPlan.musicalEnd, {}, contractOptions))
            errors.push_back (std::move (text));

        if (computeRequestKeys (plan.request) != computeRequestKeys (fresh.request) ||
            plan.songPlan.request.variant != plan.request.variant)
            errors.emplace_back ("transition request differs from frozen foundation/options");

        // The first check catches a plan edited after freezing, and the second catches one that
        // its inputs no longer produce.
        if (encodeTransitionPlan (plan) != plan.structuralFingerprint ||
            plan.structuralFingerprint != fresh.structuralFingerprint)
            errors.emplace_back ("transition plan changed or contradicts qualification/ownership/landing policy");
    }
    catch (const std::exception& e)
    {
        errors.emplace_back (e.what());
    }

    return errors;
}

void requireFrozenTransitionPlan (const TransitionPlan& plan)
{
    if (const auto errors = verifyFrozenTransitionPlan (plan); !errors.empty())
        throw std::invalid_argument (errors.front());
}

} // namespace quellmarks::live
