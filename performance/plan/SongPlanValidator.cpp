/*
 * Re-derives each rule of the whole-song plan and reports every violation as a text, in a fixed
 * order, without changing the plan. validateSongPlan runs four stages, and each runs only while
 * the error list is still empty, so a later stage never reads parts an earlier stage rejected. The
 * section stage carries one SectionWalk through all sections, so phrase ids, group numbering and
 * gap checks continue from section to section. The control stage runs decideControlBars on a copy
 * and compares encodings, and the keys are recomputed, so any edit made after planning shows up as
 * a text.
 */
#include "SongPlanValidator.h"

#include "HostGrid.h"
#include "PerformanceKeys.h"
#include "PlanRules.h"
#include "SongPlan.h"
#include "SpaceBarPlan.h"
#include "TimeRanges.h"
#include "analysis/AnalysisMetadata.h"
#include "analysis/FoundationEvidence.h"
#include "performance/ControlResponse.h"
#include "performance/EventContract.h"
#include "performance/plan/ControlResponsePolicy.h"
#include "performance/transitions/GrooveTemplates.h"

#include <algorithm>
#include <span>

namespace quellmarks::live
{

namespace
{
using Errors = std::vector<std::string>;

// The grid phase must lie within one host bar, 0 to hostBarLength - 1, matching placeGrid's rule
// that the phase r - s is below one bar.
constexpr uint64_t maxGridPhase = hostBarLength - 1;
// Upper bound on plan.spaceAmount; breaking it is reported with the orchestration-policy text.
constexpr uint16_t maxSpaceAmount = 1500;

// Lets rhythmic evidence end one unit short of or past the capture duration: 100 against 101
// passes, 100 against 102 does not.
bool withinOne (int64_t a, int64_t b)
{
    // The difference as an unsigned magnitude, so that no value overflows.
    const auto distance = a >= b ? static_cast<uint64_t> (a) - static_cast<uint64_t> (b)
                                 : static_cast<uint64_t> (b) - static_cast<uint64_t> (a);
    return distance <= 1;
}

//==============================================================================
// Stage 1: the request head, the metadata, the evidence, the orchestration owners, the grid bytes.

void checkEvidence (Errors& errors, const SongPlan& plan)
{
    const auto& e = plan.foundation;

    // Without evidence bytes none of the evidence rules below apply.
    if (!hasEvidenceBytes (e))
        return;

    // rhythmPolicy must be 0 to 3, endPolicy 0 or 1, both counts nonzero, the fingerprint equal to
    // the request's audio, and the last active frame within the capture.
    if (!(e.rhythmPolicy <= 3 && e.endPolicy <= 1 && e.sampleRate != 0 && e.captureFrames != 0 &&
          e.audioFingerprint == plan.request.audio && e.lastActiveFrameExclusive <= e.captureFrames))
        appendPlanError (errors, "audio evidence does not belong to request PCM or known policy");

    // Windows must tile time from 0 with no gap or overlap: [0,480) then [480,960) passes, [0,480)
    // then [500,960) fails.
    int64_t previousEnd = 0;

    for (const auto& w : e.windows)
    {
        if (w.window.start != previousEnd || w.window.start >= w.window.end || w.lowRatioPermille > 1000)
            appendPlanError (errors, "invalid rhythmic decision coverage");

        previousEnd = w.window.end;
    }

    // Only a nonzero rhythm policy requires windows, and the last must end at the capture duration
    // give or take one.
    if (e.rhythmPolicy != 0 &&
        (e.windows.empty() || !withinOne (e.windows.back().window.end, plan.request.captureDuration)))
        appendPlanError (errors, "rhythmic evidence does not cover capture duration");
}

void checkOrchestrationOwners (Errors& errors, const SongPlan& plan)
{
    // A nonzero orchestration policy needs exactly one entry per phrase; policy 0 needs none.
    const bool owned =
        plan.orchestrationPolicy != 0 ? plan.orchestration.size() == plan.phrases.size() : plan.orchestration.empty();
    if (!owned)
        appendPlanError (errors, "orchestration must explicitly own every phrase");

    for (size_t i = 0; i < plan.orchestration.size(); ++i)
    {
        const auto& entry = plan.orchestration[i];
        // Entry i must name phrase i and that phrase's section, so the list runs parallel to
        // phrases; snare may be 0 to 2 and kick 0 or 1.
        const bool named =
            i < plan.phrases.size() && entry.phrase == plan.phrases[i].id && entry.section == plan.phrases[i].section;

        if (!named || entry.snare > 2 || entry.kick > 1)
            appendPlanError (errors, "invalid orchestration owner or mode");
    }
}

void checkRequestAndOwners (Errors& errors, const SongPlan& plan)
{
    const auto& head = plan.request;

    // These are the values buildSongPlan stamps onto the head, not the adapter-v2 values the
    // planner accepts as input.
    if (head.keyPolicy != 3 || head.engineVersion != 2)
        appendPlanError (errors, "plan requires performance-policy v3 and engine version 2");

    // The same contract check the planner ran before planning, now against the rewritten head.
    for (const auto& text : validatePerformance (head, plan.musicalEnd, {}, contractOptions))
        appendPlanError (errors, text);

    if (head.analysisPolicy == 1)
    {
        // The fingerprint may throw; its message is kept as an error instead of leaving the
        // validator.
        try
        {
            if (analysisMetadataFingerprint (plan.analysisMetadata) != head.analysisMetadataFingerprint)
                appendPlanError (errors, "analysis metadata differs from full request binding");
        }
        catch (const std::exception& e)
        {
            appendPlanError (errors, e.what());
        }
    }

    if (plan.orchestrationPolicy > 3 || plan.spaceAmount > maxSpaceAmount)
        appendPlanError (errors, "unknown orchestration policy");

    checkEvidence (errors, plan);
    checkOrchestrationOwners (errors, plan);

    // The cast makes a negative phase wrap to a huge value, so it fails the same upper bound.
    if (static_cast<uint64_t> (plan.gridPhase) > maxGridPhase || plan.gridSource > 2 || plan.gridPolicy > 1)
        appendPlanError (errors, "invalid grid phase/source/policy");
}

//==============================================================================
// Stage 2: the grid's provenance, the control response and the keys.

bool controlResponseReproduces (const SongPlan& plan)
{
    // Throws for a response that cannot be bound; checkGridAndKeys turns that into "invalid
    // control response".
    checkControlResponseBinding (plan.controlResponse);
    // The copy is rewritten so the caller's plan stays unchanged; the encoded bytes cover the
    // response, every bar decision and the groove holds.
    auto copy = plan;
    detail::decideControlBars (copy, plan.controlResponse);
    return encodeControlBarPlan (copy) == encodeControlBarPlan (plan);
}

void checkGridAndKeys (Errors& errors, const SongPlan& plan)
{
    const auto& head = plan.request;
    // Source 2 is the capture-relative fallback and needs phase 0 and grid policy 1; any other
    // source needs known alignment and the request's own position source, as placeGrid sets them.
    const bool gridAgrees = plan.gridSource == 2 ? plan.gridPhase == 0 && plan.gridPolicy == 1
                                                 : head.known != 0 && plan.gridSource == head.positionSource;
    if (!gridAgrees)
        appendPlanError (errors, "grid contradicts alignment provenance");

    try
    {
        if (!controlResponseReproduces (plan))
            appendPlanError (errors, "control bar decisions contradict versioned response");
    }
    catch (const std::exception&)
    {
        appendPlanError (errors, "invalid control response");
    }

    // An unbound control response throws from here on: no key can be computed for it.
    if (head.performancePolicy != performanceBindingKey (plan))
        appendPlanError (errors, "explicit performance policy differs from request key");

    if (plan.mainGrooveId != mainBackbone (plan))
        appendPlanError (errors, "main backbone differs from identity choice");

    // buildSongPlan stores this key last, so any later edit to a keyed field makes the two differ.
    if (plan.structuralFingerprint != songPlanKey (plan))
        appendPlanError (errors, "plan changed after whole-song planning; rebuild explicitly");
}

//==============================================================================
// Stage 3: planned silence and the motif groups.

void checkSilence (Errors& errors, const SongPlan& plan)
{
    for (size_t i = 0; i < plan.silence.size(); ++i)
    {
        const auto& s = plan.silence[i];
        // Ranges must be strictly apart: [0,10) then [10,20) fails because touching ranges are
        // joined by normalizeSilenceRanges, while [0,20) passes.
        const bool separated = i == 0 || s.start > plan.silence[i - 1].end;

        if (s.start < 0 || s.start >= s.end || s.end > plan.musicalEnd || !separated)
            appendPlanError (errors, "invalid/noncanonical plan silence");
    }
}

void checkGroups (Errors& errors, const SongPlan& plan)
{
    // Ids must run 1, 2, 3 in list order; joinMotifGroup relies on this when it indexes a group at
    // id - 1.
    uint64_t expectedId = 1;

    for (const auto& group : plan.groups)
    {
        if (group.id != expectedId)
            appendPlanError (errors, "group IDs must be unique and ordered");

        // Members are gathered in section order and must equal group.sections exactly, order
        // included; a group with no section fails.
        std::vector<uint64_t> members;
        for (const auto& s : plan.sections)
            if (s.group == group.id)
                members.push_back (s.id);

        if (members.empty() || members != group.sections)
            appendPlanError (errors, "group membership inconsistent with sections");

        if (group.grooveId != groupBackbone (plan, group.id))
            appendPlanError (errors, "group backbone differs from fixed identity choice");

        ++expectedId;
    }
}

//==============================================================================
// Stage 4: the sections with their phrases, then the bars.

struct SectionWalk
{
    // Starts at -1 so a first section with source index 0 passes the strict increase check.
    int64_t previousSourceIndex = -1;
    // End of the last section walked; both the gap checks and the coverage check read it.
    int64_t previousWindowEnd = 0;
    // Phrase ids continue across sections, so they run 1 to N over the whole song.
    uint64_t nextPhraseId = 1;
    // Next group id a section without a related prior section must take.
    uint64_t nextNewGroup = 1;
};

void checkSectionBasics (Errors& errors, const SongPlan& plan, const PlannedSection& s, const SectionWalk& walk)
{
    // Ids are source index + 1 and must strictly increase; gaps are allowed because the planner
    // skips source sections that fall outside the song.
    const bool identity = s.sourceIndex > walk.previousSourceIndex &&
                          s.id == static_cast<uint64_t> (int64_t{s.sourceIndex} + 1) && 0 <= s.startBar &&
                          s.startBar < s.endBar;
    if (!identity)
        appendPlanError (errors, "invalid source section identity/indices");

    // The window must be the one recomputed from the source bars, the musical end and the analysis
    // duration.
    if (s.window != sourceSectionWindow (s.startBar, s.endBar, plan.musicalEnd, plan.request.analysisDuration))
        appendPlanError (errors, "section moved or stretched from source bounds");

    if (!isHeuristicScore (s.intensity) || !isHeuristicScore (s.confidence))
        appendPlanError (errors, "invalid source heuristic scores");

    // denseHat must match the rule, and under structure fallback no section may carry a cluster.
    const bool densityHolds = s.denseHat == isDenseHatSection (s.intensity, s.confidence, plan.structureFallback);
    if (!densityHolds || (plan.structureFallback && s.cluster.has_value()))
        appendPlanError (errors, "density/cluster treatment contradicts confidence/fallback policy");

    // Sections must be ordered, must not overlap and must lie inside [0, musicalEnd).
    if (s.window.start < 0 || s.window.start < walk.previousWindowEnd || s.window.start >= s.window.end ||
        s.window.end > plan.musicalEnd)
        appendPlanError (errors, "invalid section coverage");
}

void checkSectionRelations (Errors& errors, const SongPlan& plan, size_t index, SectionWalk& walk)
{
    const auto& s = plan.sections[index];
    // Only the earlier sections are searched, as in the planner, where plan.sections held only
    // earlier rows when a section joined its group.
    const auto related =
        firstRelatedSection (std::span (plan.sections).first (index), s, allowsClusterReuse (plan)).section;

    // A related section without a group was never given one: the section starts its own.
    const auto expectedGroup = related != nullptr && related->group != 0 ? related->group : walk.nextNewGroup++;
    if (s.group != expectedGroup)
        appendPlanError (errors, "motif groups contradict source relation hints");

    // The space between the previous section and this one must be covered by planned silence;
    // previousWindowEnd is only moved after checkSectionBasics has read it.
    if (walk.previousWindowEnd < s.window.start &&
        !isCoveredBySilence ({walk.previousWindowEnd, s.window.start}, plan.silence))
        appendPlanError (errors, "unclassified active gap");
    walk.previousWindowEnd = s.window.end;

    const auto group =
        std::find_if (plan.groups.begin(), plan.groups.end(), [&s] (const MotifGroup& g) { return g.id == s.group; });
    // The group's groove id must index the template table, and that template's family must be the
    // request's style.
    const bool vocabulary = group != plan.groups.end() && group->grooveId < grooveTemplateCount &&
                            grooveTemplates()[group->grooveId].family == plan.request.style;
    if (!vocabulary)
        appendPlanError (errors, "invalid group vocabulary relation");
}

/** False once a phrase has added a text (or an earlier check had), which ends the walk. */
bool checkPhrases (Errors& errors, const SongPlan& plan, const PlannedSection& s, SectionWalk& walk)
{
    // Each phrase of the section must start where the previous one ended, beginning at the section
    // start.
    auto cursor = s.window.start;

    for (const auto& p : plan.phrases)
    {
        if (p.section != s.id)
            continue;

        const auto slot = phraseSlotAt (cursor, s.window.end, plan.gridPhase, s.denseHat);
        // The slot is recomputed from the cursor; partialStart holds exactly when the phrase
        // starts off the slot's bar start, and partialEnd exactly when the slot end is not a host
        // bar line.
        const bool slotHolds = p.id == walk.nextPhraseId && p.targetBars == slot.bars && p.window.end == slot.end &&
                               p.partialStart == (p.window.start != slot.barStart) &&
                               p.partialEnd == !isHostBarLine (slot.end, plan.gridPhase);
        if (!slotHolds)
            appendPlanError (errors, "phrase identity/length differs from explicit slot policy");

        const bool covers = p.window.start == cursor && p.window.start < p.window.end && p.window.end <= s.window.end &&
                            p.group == s.group && (p.targetBars == 4 || p.targetBars == 8);
        if (!covers)
            appendPlanError (errors, "invalid phrase coverage/relation");

        if (!errors.empty())
            return false;

        // The id and cursor advance only for a phrase with no error.
        ++walk.nextPhraseId;
        cursor = p.window.end;
    }

    // This text still returns true; the next section's basics check then sees a non-empty list and
    // stops the walk, while after the last section the tail and bar checks still run.
    if (cursor != s.window.end)
        appendPlanError (errors, "phrases do not cover source section");

    return true;
}

void checkBars (Errors& errors, const SongPlan& plan)
{
    uint64_t expectedId = 1;
    // Bars start at minus the grid phase and step one host bar: with phase 100 the origins are
    // -100, -100 + hostBarLength, and so on.
    auto origin = -plan.gridPhase;

    for (const auto& bar : plan.bars)
    {
        const auto expected = plannedBarAt (plan, origin, expectedId);

        // An origin at or past the musical end marks a bar beyond the song.
        if (bar.id != expected.id || bar.origin != origin || bar.coverage != expected.coverage ||
            origin >= plan.musicalEnd || bar.partial != expected.partial)
            appendPlanError (errors, "invalid host-grid coverage");

        if (bar.detailPhrase != expected.detailPhrase || bar.allowOptionalHat != expected.allowOptionalHat)
            appendPlanError (errors, "bar detail ownership/hat budget contradicts plan policy");

        origin += hostBarLength;
        ++expectedId;
    }

    // After the loop origin is the start of the bar after the last one, which must reach the
    // musical end.
    if (plan.bars.empty() || origin < plan.musicalEnd)
        appendPlanError (errors, "bars do not cover song end");
}

void checkSectionsPhrasesAndBars (Errors& errors, const SongPlan& plan)
{
    SectionWalk walk;

    for (size_t i = 0; i < plan.sections.size(); ++i)
    {
        const auto& s = plan.sections[i];
        checkSectionBasics (errors, plan, s, walk);

        if (!errors.empty())
            return;

        // Updated only once the basics passed, so the strict increase is checked against a valid
        // predecessor.
        walk.previousSourceIndex = s.sourceIndex;
        checkSectionRelations (errors, plan, i, walk);

        if (!checkPhrases (errors, plan, s, walk))
            return;
    }

    // Counts only the phrases matched in order; a phrase that belongs to no section, or is out of
    // order, leaves the count short of size + 1.
    if (walk.nextPhraseId != plan.phrases.size() + 1)
        appendPlanError (errors, "orphan/duplicate phrases");

    // The tail after the last section must be planned silence as well.
    if (walk.previousWindowEnd < plan.musicalEnd &&
        !isCoveredBySilence ({walk.previousWindowEnd, plan.musicalEnd}, plan.silence))
        appendPlanError (errors, "unclassified active tail");

    checkBars (errors, plan);
}
} // namespace

void appendPlanError (std::vector<std::string>& errors, std::string_view text)
{
    errors.emplace_back (text);
}

std::vector<std::string> validateSongPlan (const SongPlan& plan)
{
    Errors errors;
    checkRequestAndOwners (errors, plan);

    // Each later stage runs only when every earlier stage added nothing.
    if (errors.empty())
        checkGridAndKeys (errors, plan);

    if (errors.empty())
    {
        checkSilence (errors, plan);
        checkGroups (errors, plan);
    }

    if (errors.empty())
        checkSectionsPhrasesAndBars (errors, plan);

    return errors;
}

} // namespace quellmarks::live
