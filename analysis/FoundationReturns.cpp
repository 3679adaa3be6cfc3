/*
 * Measures one probe per beat of the host grid across a capture, recording low-band and bassless
 * attack evidence, and tests probes and basis windows for the return decisions.
 * measureReturnProbes turns evidence frames into probes in beat order and polls cancellation once
 * per beat. probeQualifies reads one probe under the chosen attack and window policy.
 * findReturnBasisWindow looks a time up in evidence.returnBasis. None of them keeps state between
 * calls.
 */
#include "FoundationReturns.h"

#include <algorithm>

namespace quellmarks::live
{

bool probeQualifies (const ReturnProbe& probe, bool requireAttack, bool nearBeat)
{
    // nearBeat chooses the narrow window (40 ms before to 80 ms after the beat) instead of the
    // whole previous beat, and it raises the low-ratio threshold from 170 to 210 permille to
    // match. Example: ratio 200, RMS 5000 and three low attacks pass with nearBeat false but fail
    // with it true.
    const auto lowAttack = nearBeat ? probe.nearLowAttack : probe.recentLowAttack;
    const auto highAttack = nearBeat ? probe.nearHighAttack : probe.recentHighAttack;

    const auto low = probe.lowRatioPermille >= (nearBeat ? 210u : 170u) && probe.lowRmsMillionths >= 3000 &&
                     probe.lowAttacks >= 2 && (! requireAttack || lowAttack);
    const auto percussive = probe.percussive && (! requireAttack || highAttack);
    return low || percussive;
}

std::optional<FoundationWindow> findReturnBasisWindow (const FoundationEvidence& evidence, int64_t time)
{
    // Windows are half-open, so a time that lies exactly on a shared boundary belongs to the later
    // window.
    const auto found = std::ranges::find_if (evidence.returnBasis, [time] (const FoundationWindow& w)
                                             { return w.window.start <= time && time < w.window.end; });

    if (found == evidence.returnBasis.end())
        return std::nullopt;

    return *found;
}

namespace detail
{
std::vector<ReturnProbe> measureReturnProbes (const EvidenceFrames& frames, uint32_t milliBpm, int64_t phaseInBar,
                                              int64_t captureEnd, const CancellationPredicate& isCancelled)
{
    // 40 ms and 80 ms in micro-QN at this tempo.
    const auto near40 = static_cast<int64_t> (uint64_t{milliBpm} * 40'000 / 60'000);
    // At 120,000 milli-BPM one beat lasts 500 ms, so these come to 80,000 and 160,000 micro-QN.
    const auto near80 = static_cast<int64_t> (uint64_t{milliBpm} * 80'000 / 60'000);

    const auto anyAttack = [&frames] (FrameIndexRange range, bool EvidenceFrame::*flag)
    {
        return std::any_of (frames.frames.begin() + static_cast<std::ptrdiff_t> (range.first),
                            frames.frames.begin() + static_cast<std::ptrdiff_t> (range.last),
                            [flag] (const EvidenceFrame& f) { return f.*flag; });
    };

    std::vector<ReturnProbe> probes;

    for (auto beat = firstBeatAfterPhase (phaseInBar); beat < captureEnd; beat += microQnPerBeat)
    {
        throwIfCancelled (isCancelled);

        // Both attack windows include their ends.
        const auto nearRange = framesStartingIn (frames.times, beat - near40, beat + near80 + 1);
        const auto recentRange = framesStartingIn (frames.times, beat - microQnPerBeat, beat + near80 + 1);
        // The last probes are cut at the capture end, so a probe that starts half a beat before
        // the end spans only that half beat.
        const auto end = std::min (beat + 2 * microQnPerBeat, captureEnd);
        const auto stats = summariseFrames (frames, beat, end);

        ReturnProbe probe;
        probe.window = {beat, end};
        probe.lowRatioPermille = stats.lowRatioPermille();
        probe.lowRmsMillionths = stats.lowRmsMillionths();
        probe.lowAttacks = stats.lowAttacks;
        probe.highAttacks = stats.highAttacks;
        probe.nearLowAttack = anyAttack (nearRange, &EvidenceFrame::lowAttack);
        probe.nearHighAttack = anyAttack (nearRange, &EvidenceFrame::highAttack);
        probe.recentLowAttack = anyAttack (recentRange, &EvidenceFrame::lowAttack);
        probe.recentHighAttack = anyAttack (recentRange, &EvidenceFrame::highAttack);
        probe.percussive = stats.bassless();
        probes.push_back (probe);
    }

    return probes;
}
} // namespace detail

} // namespace quellmarks::live
