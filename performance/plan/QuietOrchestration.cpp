/*
 * Writes one orchestration entry per phrase, judged from the section that owns the phrase, then
 * re-keys and validates the plan. applyQuietOrchestration checks the policy, amount and request
 * before it changes anything, then records the policy and SPACE amount. It hands an Orchestrator
 * holding the threshold, the veto switch and the motif identity each phrase in phrase order.
 * Seeded draws are keyed by the section owner, so every phrase of one section draws the same break
 * or verse variant.
 */
#include "QuietOrchestration.h"

#include "PerformanceKeys.h"
#include "SongPlan.h"
#include "SongPlanValidator.h"
#include "analysis/FoundationContinuity.h"
#include "analysis/PolicyKeys.h"
#include "analysis/RequireOrThrow.h"
#include "analysis/SeededChoice.h"

#include <stdexcept>
#include <string_view>

namespace quellmarks::live
{

namespace
{
// Amounts above this are refused; quietThreshold reaches 0.5 here.
constexpr uint16_t maxQuietAmount = 1500;
// A quiet verse alternates its backbeat every four bars from the section start.
constexpr int64_t verseTurnLength = 16'000'000;

constexpr std::string_view retainReason = "retain motif: active/uncertain section";
constexpr std::string_view vetoReason = "quiet-evidence-v3: sustained positive rhythmic evidence contradicts "
                                        "quiet/break label; retain main motif";
constexpr std::string_view beatFourBreakReason = "clear break: beat-four snare only; bar-start kick";
constexpr std::string_view snareOmittedBreakReason = "clear break: ordinary snare omitted; bar-start kick";
constexpr std::string_view quietVerseReason =
    "quiet verse: phrase-owned full/beat-four backbeat; original kick retained";

// Holds a reference to the plan, so it must not outlive the applyQuietOrchestration call that
// builds it.
struct Orchestrator
{
    const SongPlan& plan;
    float threshold = 0.0f;
    bool evidenceVeto = false;
    uint64_t identity = 0;
    int sampler = 0;

    OrchestrationEntry entryFor (const PlannedPhrase& phrase) const
    {
        const auto* section = plan.sectionWithId (phrase.section);
        requireOrThrow (section != nullptr, "Orchestration phrase owner missing");

        // Starts as ordinary snare and the groove's kick; sections that are not quiet, or are
        // neither break nor verse, keep this.
        OrchestrationEntry entry{phrase.id, section->id, 0, 0, std::string (retainReason)};

        // Measured continuity outweighs the label, whether or not the phrase would be quiet.
        if (evidenceVeto && continuitySupportsSpan (plan.foundation, phrase.window))
        {
            entry.reason = vetoReason;
            return entry;
        }

        // At or below the threshold counts: under policy 1 an intensity of 0.35 is quiet, 0.36 is
        // not. A fallback structure is never quiet.
        const bool quiet = !plan.structureFallback && section->confidence >= 0.5f && threshold >= section->intensity;

        if (!quiet)
            return entry;

        if (section->type == "break")
        {
            const auto owner = plan.sectionOwner (section->id);
            const auto choice = seededChoice (identity, "live-quiet-break-v1", owner, 3, sampler);
            // Of the three draws only 0 keeps the beat-four snare; 1 and 2 both omit the ordinary
            // snare.
            entry.snare = choice == 0 ? 1 : 2;
            entry.kick = 1;
            entry.reason = choice == 0 ? beatFourBreakReason : snareOmittedBreakReason;
        }
        else if (section->type == "verse")
        {
            const auto owner = plan.sectionOwner (section->id);
            const auto m = seededChoice (identity, "live-quiet-verse-v1", owner, 2, sampler);
            // Whole four-bar turns from the section start to the phrase start flip the snare
            // between 0 and 1. With m 1, a phrase 16,000,000 in gives (1+1)%2 = 0, one 32,000,000
            // in gives 1.
            const auto turns = (phrase.window.start - section->window.start) / verseTurnLength;
            entry.snare = static_cast<uint8_t> ((m + static_cast<uint64_t> (turns)) % 2);
            entry.reason = quietVerseReason;
        }

        return entry;
    }
};
} // namespace

float quietThreshold (uint8_t policy, uint16_t amount)
{
    if (policy == 1)
        return 0.35f;

    // Amount 500 gives 0.175; amount 1200 gives 200 × 0.15 / 500 + 0.35 = 0.41.
    if (amount <= 1000)
        return static_cast<float> (amount) * 0.35f / 1000.0f;

    return static_cast<float> (amount - 1000) * 0.15f / 500.0f + 0.35f;
}

void applyQuietOrchestration (SongPlan& plan, uint8_t policy, uint16_t amount)
{
    // Policy 0 is a no-op only on a plan not yet orchestrated.
    if (policy == 0)
    {
        requireOrThrow (plan.orchestrationPolicy == 0, "Rebuild foundation to disable orchestration");
        return;
    }

    requireOrThrow (policy <= 3 && amount <= maxQuietAmount && plan.orchestrationPolicy == 0,
                    "Unsupported or already planned orchestration policy");

    const auto sampler = requireSamplerPolicy (plan.request);
    requireOrThrow (plan.request.identityPolicy == 1 && sampler == 2,
                    "Quiet orchestration requires separated-v1 and sampler 2");

    plan.orchestrationPolicy = policy;
    // Policy 1 records 1000 whatever amount was passed, matching its fixed threshold.
    plan.spaceAmount = policy == 1 ? 1000 : amount;

    const Orchestrator orchestrator{plan, quietThreshold (policy, amount), policy == 3,
                                    computeMotifKeys (plan.request).identity, sampler};

    for (const auto& phrase : plan.phrases)
        plan.orchestration.push_back (orchestrator.entryFor (phrase));

    // Re-keying follows the entries so the keys cover the new policy, amount and orchestration.
    rekeySongPlan (plan);

    // Only the first error text is thrown, and the plan already holds the new entries at that
    // point.
    if (const auto errors = validateSongPlan (plan); !errors.empty())
        throw std::invalid_argument (errors.front());
}

} // namespace quellmarks::live
