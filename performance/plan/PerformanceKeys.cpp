/*
 * Encodes a song plan and its performance policy as canonical bytes and fingerprints them into two
 * keys: a performance binding key and a structural song-plan key. The binding key starts from the
 * policy fingerprint and is chained through the control bar plan. It is wrapped again, together
 * with the foundation evidence and the space amount, when either applies. rekeySongPlan stores the
 * binding key in the request before it computes the structural key, whose bytes begin with an
 * identity computed from that request.
 */
#include "PerformanceKeys.h"

#include "HostGrid.h"
#include "SongPlan.h"
#include "SpaceBarPlan.h"
#include "analysis/AnalysisMetadata.h"
#include "analysis/Fingerprints.h"
#include "analysis/FoundationEvidence.h"
#include "analysis/PolicyKeys.h"
#include "performance/DrumVocabulary.h"

namespace quellmarks::live
{

namespace
{
uint64_t fingerprintPlanBytes (uint64_t seed, const CanonicalBytes& bytes)
{
    // Every fingerprint here passes the same second argument, 1; only the seed and the bytes vary.
    return fingerprintBytes (seed, 1, bytes);
}

bool bindsQuietAmount (uint8_t orchestrationPolicy)
{
    return orchestrationPolicy == 2 || orchestrationPolicy == 3;
}

void appendGroups (CanonicalBytes& bytes, const std::vector<MotifGroup>& groups)
{
    // Each list starts with its count and each string with its length, so neighbouring lists and
    // strings cannot run into one another.
    appendU64Le (bytes, groups.size());

    for (const auto& g : groups)
    {
        appendWords (bytes, {g.id, g.grooveId, g.sections.size()});

        for (const auto member : g.sections)
            appendU64Le (bytes, member);

        appendLengthPrefixedString (bytes, g.reason);
    }
}

void appendSections (CanonicalBytes& bytes, const std::vector<PlannedSection>& sections)
{
    appendU64Le (bytes, sections.size());

    for (const auto& s : sections)
    {
        appendWords (bytes,
                     {s.id, s.group, signedWord (s.sourceIndex), signedWord (s.startBar), signedWord (s.endBar)});
        appendLengthPrefixedString (bytes, s.type);
        // A presence flag comes first and the value follows only when present, so an absent
        // cluster and a cluster of 0 encode differently.
        appendU64Le (bytes, s.cluster.has_value());

        if (s.cluster.has_value())
            appendU64Le (bytes, signedWord (*s.cluster));

        // Written as float bit patterns, so any change in intensity or confidence, however small,
        // changes the key.
        appendF32Bits (bytes, s.intensity);
        appendF32Bits (bytes, s.confidence);
        appendTimeRange (bytes, s.window);
        appendU64Le (bytes, s.denseHat);
        appendLengthPrefixedString (bytes, s.reason);
    }
}

void appendPhrases (CanonicalBytes& bytes, const std::vector<PlannedPhrase>& phrases)
{
    appendU64Le (bytes, phrases.size());

    for (const auto& p : phrases)
    {
        appendWords (bytes, {p.id, p.section, p.group});
        appendTimeRange (bytes, p.window);
        appendWords (bytes, {p.targetBars, p.partialStart, p.partialEnd});
        appendLengthPrefixedString (bytes, p.reason);
    }
}

void appendBars (CanonicalBytes& bytes, const std::vector<PlannedBar>& bars)
{
    appendU64Le (bytes, bars.size());

    for (const auto& b : bars)
    {
        appendWords (bytes, {b.id, b.detailPhrase, signedWord (b.origin)});
        appendTimeRange (bytes, b.coverage);
        appendWords (bytes, {b.partial, b.allowOptionalHat});
    }
}

void appendOrchestration (CanonicalBytes& bytes, const SongPlan& plan)
{
    appendLengthPrefixedString (bytes, "live-quiet-orchestration-plan-v1");
    // The policy and the entry count come before the entries.
    appendWords (bytes, {plan.orchestrationPolicy, plan.orchestration.size()});

    for (const auto& entry : plan.orchestration)
    {
        appendWords (bytes, {entry.phrase, entry.section, entry.snare, entry.kick});
        appendLengthPrefixedString (bytes, entry.reason);
    }
}

void appendRaw (CanonicalBytes& bytes, const CanonicalBytes& block)
{
    // Appends the block with no length prefix; where a length is needed, the caller writes it.
    bytes.insert (bytes.end(), block.begin(), block.end());
}
} // namespace

uint64_t performancePolicyFingerprint (uint8_t gridPolicy, const std::vector<TimeRange>& silence,
                                       uint8_t orchestrationPolicy)
{
    auto bytes = beginCanonicalBytes ("live-performance-policy-v1");
    // The three 1s are fixed words; the thirty-second gate and the grid policy follow.
    appendWords (bytes, {1, 1, 1, gridPolicy, thirtySecondLength});
    appendWords (bytes, {prototypeVelocity (instrument::kick, eventRole::main),
                         prototypeVelocity (instrument::snare, eventRole::main),
                         prototypeVelocity (instrument::hiHat, eventRole::support),
                         prototypeVelocity (instrument::hiHat, eventRole::accent)});
    appendTimeRanges (bytes, silence);

    // Orchestration policy 0 adds nothing here.
    if (orchestrationPolicy != 0)
    {
        appendLengthPrefixedString (bytes, "live-quiet-orchestration-v1");
        appendWords (bytes, {orchestrationPolicy, quietIntensityThresholdPermille, quietMinimumConfidencePermille});
    }

    return fingerprintPlanBytes (0, bytes);
}

uint64_t performanceBindingKey (const SongPlan& plan)
{
    auto key = performancePolicyFingerprint (plan.gridPolicy, plan.silence, plan.orchestrationPolicy);

    if (const auto barPlan = encodeControlBarPlan (plan); !barPlan.empty())
        key = fingerprintPlanBytes (key, barPlan);

    const auto evidence = encodeFoundationEvidence (plan.foundation);

    // The wrap is skipped only when there is no evidence and the quiet amount is not bound. When
    // evidence alone triggers it, the space amount is still included.
    if (!evidence.empty() || bindsQuietAmount (plan.orchestrationPolicy))
    {
        auto bytes = beginCanonicalBytes ("live-beta003-performance-binding-v1");
        // The evidence length is written before the raw evidence, so the block's boundaries are
        // fixed.
        appendWords (bytes, {key, plan.spaceAmount, evidence.size()});
        appendRaw (bytes, evidence);
        key = fingerprintPlanBytes (0, bytes);
    }

    return key;
}

CanonicalBytes detail::songPlanKeyBytes (const SongPlan& plan)
{
    auto bytes = beginCanonicalBytes ("live-song-plan-v1");
    appendWords (bytes, {computeRequestKeys (plan.request).identity, 1, 1, 1});
    appendWords (bytes, {signedWord (plan.musicalEnd), signedWord (plan.gridPhase), plan.gridSource, plan.gridPolicy,
                         plan.structureFallback, plan.mainGrooveId});
    appendGroups (bytes, plan.groups);
    appendSections (bytes, plan.sections);
    appendPhrases (bytes, plan.phrases);
    appendBars (bytes, plan.bars);
    appendTimeRanges (bytes, plan.silence);

    // Metadata is included only under analysis policy 1, with its length first.
    if (plan.request.analysisPolicy == 1)
    {
        const auto metadata = encodeAnalysisMetadata (plan.analysisMetadata);
        appendU64Le (bytes, metadata.size());
        appendRaw (bytes, metadata);
    }

    if (plan.orchestrationPolicy != 0)
        appendOrchestration (bytes, plan);

    appendRaw (bytes, encodeFoundationEvidence (plan.foundation));

    if (bindsQuietAmount (plan.orchestrationPolicy))
        appendU64Le (bytes, plan.spaceAmount);

    appendRaw (bytes, encodeControlBarPlan (plan));
    return bytes;
}

uint64_t songPlanKey (const SongPlan& plan)
{
    return fingerprintPlanBytes (0, detail::songPlanKeyBytes (plan));
}

void rekeySongPlan (SongPlan& plan)
{
    // Must come first, so that the request the structural key reads already holds the new binding
    // key.
    plan.request.performancePolicy = performanceBindingKey (plan);
    plan.structuralFingerprint = songPlanKey (plan);
}

} // namespace quellmarks::live
