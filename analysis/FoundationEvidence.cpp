/*
 * Measures the terminal and rhythmic foundation evidence of a capture, splits foundation windows
 * under override ranges, and writes the evidence as canonical bytes. measureFoundationEvidence
 * validates its input, runs one evidence frame pass and finds the terminal end. Then, by rhythm
 * policy, it adds silences, two-beat foundation windows and return probes. FoundationState carries
 * the qualification run from slot to slot. encodeFoundationEvidence writes the return and
 * continuity sections only under the policies that use them.
 */
#include "FoundationEvidence.h"

#include "FoundationReturns.h"

#include <algorithm>
#include <stdexcept>

namespace quellmarks::live
{

namespace detail
{
FoundationState::Slot FoundationState::next (bool qualified, bool lowQualified)
{
    // Trace of qualified, qualified, weak, weak: pending, then established on the second slot,
    // kept once through hysteresis, and dropped with the absent reason on the second weak slot.
    if (qualified)
    {
        ++qualifiedRun;
        weakRun = 0;
        established = established || qualifiedRun >= 2;

        if (! established)
            return {false, pendingReason};

        return {true, lowQualified ? lowFoundationReason : basslessReason};
    }

    qualifiedRun = 0;
    ++weakRun;
    // One weak slot is tolerated; a second in a row clears establishment, after which two
    // qualified slots are needed again.
    established = established && weakRun < 2;
    return {established, established ? hysteresisReason : absentReason};
}
} // namespace detail

namespace
{
constexpr int64_t slotLength = 2 * detail::microQnPerBeat;

void validate (const CapturePcm& pcm, uint32_t milliBpm, uint8_t rhythmPolicy, uint8_t endPolicy, int64_t phaseInBar)
{
    const auto rate = uint64_t{pcm.sampleRate};
    const auto shapeValid = rate >= 1 && rate <= 384'000 && pcm.channels >= 1 && pcm.frames >= 1 &&
                            pcm.frames <= detail::maxCaptureSeconds * rate &&
                            pcm.samples.size() == pcm.channels * pcm.frames;

    // The phase must lie below 4,000,000 micro-QN, four beats.
    if (! shapeValid || milliBpm < 1 || milliBpm > 1'000'000 || rhythmPolicy > 3 || endPolicy > 1 || phaseInBar < 0 ||
        phaseInBar > 3'999'999)
        throw std::invalid_argument ("Invalid audio evidence input");
}

/** Silent runs of at least one second, in time order; one pass over the samples. */
std::vector<TimeRange> measureSilences (const CapturePcm& pcm, uint32_t milliBpm,
                                        const CancellationPredicate& isCancelled)
{
    std::vector<TimeRange> silences;
    const auto rate = pcm.sampleRate;
    const auto channels = static_cast<uint64_t> (pcm.channels);
    uint64_t afterActive = 0;

    // The extra pass at i == frames acts as an audible frame past the end, closing a trailing
    // silence.
    for (uint64_t i = 0; i <= pcm.frames; ++i)
    {
        if (i % 65'536 == 0)
            throwIfCancelled (isCancelled);

        if (i < pcm.frames)
        {
            const auto* frame = pcm.samples.data() + i * channels;

            if (std::none_of (frame, frame + channels, detail::isAudibleSample))
                continue;
        }

        // At least one second of silent frames since afterActive. At 48,000 Hz, a last audible
        // frame of 9,999 with sound resuming at 70,000 gives a gap of 60,000 and a silence from
        // frame 11,920.
        if (i - afterActive >= rate)
        {
            // The 40 ms after the last audible sample still belong to its sound.
            const auto start = afterActive == 0 ? 0 : evidenceFrameToMicroQn (afterActive + rate / 25, rate, milliBpm);
            const auto end = evidenceFrameToMicroQn (i, rate, milliBpm);

            if (end > start)
                silences.push_back ({start, end});
        }

        // Every audible frame reaches this line, whether or not a silence closed, so afterActive
        // follows the latest audible frame.
        afterActive = i + 1;
    }

    return silences;
}

std::vector<FoundationWindow> measureWindows (const EvidenceFrames& frames, int64_t captureEnd,
                                              const CancellationPredicate& isCancelled)
{
    std::vector<FoundationWindow> windows;
    detail::FoundationState state;

    for (int64_t t = 0; t < captureEnd; t += slotLength)
    {
        throwIfCancelled (isCancelled);

        // The slot and the two beats before it.
        const auto end = std::min (t + slotLength, captureEnd);
        // Statistics span the slot plus the two beats before it, clipped at 0, so the first slot
        // sees only itself.
        const auto stats = summariseFrames (frames, std::max<int64_t> (t - slotLength, 0), end);
        const auto lowRatio = stats.lowRatioPermille();
        const auto lowRms = stats.lowRmsMillionths();
        const auto lowQualified = lowRatio >= 210 && lowRms >= 3000 && stats.lowAttacks >= 2;
        // A slot qualifies by low foundation or by bassless high attacks; lowQualified only
        // chooses the reason.
        const auto slot = state.next (lowQualified || stats.bassless(), lowQualified);

        windows.push_back ({{t, end},
                            slot.ordinaryBackbeat,
                            lowRatio,
                            lowRms,
                            stats.lowAttacks,
                            stats.highAttacks,
                            std::string (slot.reason)});
    }

    return windows;
}

void appendWindow (CanonicalBytes& bytes, const FoundationWindow& w)
{
    // The reason text is not part of the encoded window.
    appendWords (bytes, {signedWord (w.window.start), signedWord (w.window.end), w.ordinaryBackbeat, w.lowRatioPermille,
                         w.lowRmsMillionths, w.lowAttacks, w.highAttacks});
}

void appendWindows (CanonicalBytes& bytes, const std::vector<FoundationWindow>& windows)
{
    appendU64Le (bytes, windows.size());

    for (const auto& w : windows)
        appendWindow (bytes, w);
}

} // namespace

FoundationEvidence measureFoundationEvidence (const CapturePcm& pcm, uint32_t milliBpm, uint8_t rhythmPolicy,
                                              uint8_t endPolicy, const CancellationPredicate& isCancelled,
                                              int64_t phaseInBar)
{
    validate (pcm, milliBpm, rhythmPolicy, endPolicy, phaseInBar);

    FoundationEvidence evidence;
    evidence.rhythmPolicy = rhythmPolicy;
    evidence.endPolicy = endPolicy;
    evidence.audioFingerprint = pcm.dataHash;
    evidence.captureFrames = pcm.frames;
    evidence.sampleRate = pcm.sampleRate;

    // With both policies 0 only the capture identity is recorded, and no frame pass runs.
    if (rhythmPolicy == 0 && endPolicy == 0)
        return evidence;

    const auto rate = pcm.sampleRate;
    const auto frames = measureEvidenceFrames (pcm, milliBpm, isCancelled);
    const auto lastActive = frames.lastActiveFrameExclusive;
    const auto captureEnd = evidenceFrameToMicroQn (pcm.frames, rate, milliBpm);

    evidence.lastActiveFrameExclusive = lastActive;
    evidence.lastActiveMicroQn = evidenceFrameToMicroQn (lastActive, rate, milliBpm);
    evidence.detectedEndMicroQn = captureEnd;

    // A terminal silence needs at least half a second after the last audible frame.
    if (endPolicy == 1 && pcm.frames - lastActive >= rate / 2)
    {
        // 40 ms after the last audible sample, up to the MIDI output's 3,125 micro-QN lattice.
        constexpr int64_t lattice = 3125;
        const auto tail = std::min (lastActive + rate / 25, pcm.frames);
        // Rounds up to the lattice: at 48,000 Hz and 120 BPM, a lastActive of 96,000 gives a tail
        // of 97,920, which is 4,080,000 micro-QN, 1,306 steps and an end of 4,081,250.
        const auto steps = (evidenceFrameToMicroQn (tail, rate, milliBpm) + lattice - 1) / lattice;

        evidence.terminalSilence = true;
        // A capture with nothing audible ends after one lattice step.
        evidence.detectedEndMicroQn = lastActive == 0 ? lattice : std::max<int64_t> (steps, 1) * lattice;
    }

    if (rhythmPolicy == 0)
        return evidence;

    evidence.silences = measureSilences (pcm, milliBpm, isCancelled);
    evidence.windows = measureWindows (frames, captureEnd, isCancelled);

    if (rhythmPolicy >= 2)
    {
        // Return analysis keeps its own copy of the windows as they were measured.
        evidence.returnBasis = evidence.windows;
        evidence.returnProbes = detail::measureReturnProbes (frames, milliBpm, phaseInBar, captureEnd, isCancelled);
    }

    return evidence;
}

std::vector<FoundationWindow> reviseFoundationWindows (const std::vector<FoundationWindow>& basis,
                                                       const std::vector<TimeRange>& overrides,
                                                       std::string_view errorText, std::string_view overrideReason)
{
    std::vector<int64_t> times;

    for (const auto& w : basis)
        times.insert (times.end(), {w.window.start, w.window.end});

    for (const auto& r : overrides)
        times.insert (times.end(), {r.start, r.end});

    std::sort (times.begin(), times.end());
    // Every window edge and override edge becomes a cut point, so each piece lies wholly inside or
    // wholly outside each override, and the any_of test below is exact.
    times.erase (std::unique (times.begin(), times.end()), times.end());

    std::vector<FoundationWindow> pieces;

    // A basis of [0, 2M) and [2M, 4M) with an override of [1M, 3M) is cut at 0, 1M, 2M, 3M and 4M
    // into four pieces, the middle two of them overridden.
    for (size_t i = 0; i + 1 < times.size(); ++i)
    {
        const auto a = times[i], b = times[i + 1];
        const auto source =
            std::find_if (basis.begin(), basis.end(),
                          [a] (const FoundationWindow& w) { return w.window.start <= a && a < w.window.end; });

        // A piece whose start no basis window covers, as where an override reaches past the basis
        // or into a gap, throws with the caller's text.
        if (source == basis.end())
            throw std::invalid_argument (std::string (errorText));

        auto piece = *source;
        piece.window = {a, b};

        const auto overridden = std::any_of (overrides.begin(), overrides.end(),
                                             [a, b] (const TimeRange& r) { return r.start <= a && r.end >= b; });

        if (overridden)
        {
            // The reason is replaced only on pieces that were not already ordinary backbeat.
            if (! piece.ordinaryBackbeat)
                piece.reason = overrideReason;

            piece.ordinaryBackbeat = true;
        }

        pieces.push_back (std::move (piece));
    }

    return pieces;
}

CanonicalBytes encodeFoundationEvidence (const FoundationEvidence& e)
{
    if (!hasEvidenceBytes (e))
        return {};

    auto bytes = beginCanonicalBytes ("live-audio-foundation-terminal-v1");
    appendU64Le (bytes, 1);
    appendWords (bytes, {e.rhythmPolicy, e.endPolicy, e.audioFingerprint, e.captureFrames, e.sampleRate,
                         e.lastActiveFrameExclusive, signedWord (e.lastActiveMicroQn),
                         signedWord (e.detectedEndMicroQn), e.terminalSilence});
    // The measurement's fixed parameters as words, so the bytes also record the thresholds and
    // frame sizes the evidence was measured with.
    appendWords (bytes, {20, 40, 180, 800, 210, 3000, 2, 4, 300, 500, 40, 3125});
    appendWindows (bytes, e.windows);

    // Silences follow whatever the rhythm policy, even when the list is empty.
    appendTimeRanges (bytes, e.silences);

    // Return probes and decisions follow only under policies 2 and 3, each decision with its
    // reason string.
    if (e.rhythmPolicy == 2 || e.rhythmPolicy == 3)
    {
        appendLengthPrefixedString (bytes, "live-foundation-return-v2");
        appendWords (bytes, {2, 170, 3000, 2, 40000, 80000, 2});
        appendWindows (bytes, e.returnBasis);

        appendU64Le (bytes, e.returnProbes.size());

        for (const auto& p : e.returnProbes)
            appendWords (bytes, {signedWord (p.window.start), signedWord (p.window.end), p.lowRatioPermille,
                                 p.lowRmsMillionths, p.lowAttacks, p.highAttacks, p.nearLowAttack, p.nearHighAttack,
                                 p.recentLowAttack, p.recentHighAttack, p.percussive});

        appendU64Le (bytes, e.returnDecisions.size());

        for (const auto& d : e.returnDecisions)
        {
            appendWords (bytes,
                         {signedWord (d.at), d.section, d.phrase, d.previouslyEstablished, d.evidence, d.allowed});
            appendLengthPrefixedString (bytes, d.reason);
        }
    }

    if (e.rhythmPolicy == 3)
    {
        // Policy 3 adds the continuity basis and each continuity window, with its flags and its
        // reason.
        appendLengthPrefixedString (bytes, "live-foundation-continuity-v3");
        appendWords (bytes, {3, 20, 40, 500, 3, 4, 3000, 80, 50, 65, 8, 30, 2, 750});
        appendWindows (bytes, e.continuityBasis);

        appendU64Le (bytes, e.continuity.size());

        for (const auto& c : e.continuity)
        {
            appendWords (bytes, {signedWord (c.window.start), signedWord (c.window.end), c.fullRms, c.bandRms,
                                 c.bandRatio, c.modulation, c.referenceFull, c.referenceBand, c.positive, c.reduced,
                                 c.established, c.allowed});
            appendLengthPrefixedString (bytes, c.reason);
        }
    }

    return bytes;
}

} // namespace quellmarks::live
