#pragma once

#include "performance/OfflinePerformance.h"
#include "performance/expression/ExpressionResult.h"
#include "performance/transitions/TransitionPlan.h"

#include <juce_core/juce_core.h>

#include <string>

/** The plan report, ".plan.json": every key, policy version, plan row and decision that made
    the drum part. It is written twice: first the expression stage with the transition and
    song plan blocks under "basis", then the same tree completed with the members that tie the
    result to the capture. The worker's thread; the records are only read. */
namespace quellmarks::live
{

/** The members from "basis" to "attempts". Every refusal of a called service passes
    through unchanged. */
juce::var buildExpressionJson (const std::string& caseName, const TransitionPlan& transitionPlan,
                               const ExpressionResult& expression);

/** Sets "foundationFingerprint", "musicalIdentity" (separated identity only), "audioEvidence"
    (only when the evidence has canonical bytes) and "adapter" on a tree of
    buildExpressionJson, in that order. The musical identity projects the transition plan,
    which must still be the plan its own inputs make: the frozen-plan check's first text is
    thrown otherwise. */
void addRunMembers (const juce::var& tree, const OfflinePerformance& performance);

/** The complete document of the second pass, built before any file is opened. */
juce::var buildPlanJson (const std::string& caseName, const OfflinePerformance& performance);

} // namespace quellmarks::live
