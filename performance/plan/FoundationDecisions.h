#pragma once

/** The rhythmic-foundation decisions that need the song plan: per beat, whether the
    ordinary backbeat may come back at once after a break into an established groove
    (return-v2), and whether sustained band energy keeps the groove running through sparse
    attacks or a quiet label (continuity-v3). Both work on the evidence copied into the
    plan, read its sections, phrases, planned silence, grid and provenance, and rebuild the
    evidence's windows. The plan is not re-keyed here: the caller keys it afterwards. The
    capture worker's thread. */
namespace quellmarks::live
{
struct SongPlan;

/** Fills the return decisions and rebuilds the windows from the measured basis. Throws
    std::invalid_argument "Return policy requires measured V2 basis exactly once" unless the
    evidence is of rhythm policy 2 with a basis and no decisions yet, and "Return decision
    outside original capture evidence" when an override reaches past the capture end. */
void decideFoundationReturns (SongPlan& plan);

/** Saves the windows as the return decisions left them, completes the continuity windows
    and rebuilds the windows from the saved copy. Throws std::invalid_argument "Missing
    measured continuity" unless the evidence is of rhythm policy 3 with measured continuity. */
void decideFoundationContinuity (SongPlan& plan);

/** The decisions the evidence's rhythm policy asks for: the return decisions under 2; under
    3 the return decisions with the policy byte set to 2 for them, then the continuity
    decisions; nothing under 0 and 1. */
void decideFoundation (SongPlan& plan);

} // namespace quellmarks::live
