#pragma once

#include "Cancellation.h"
#include "CanonicalBytes.h"
#include "CapturePcm.h"
#include "EvidenceFrames.h"
#include "TimeRange.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/** What the captured audio says about the drum part's rhythmic foundation: in which
    two-beat slots the ordinary kick/snare backbeat may play, where the capture is silent
    and where the music ends. All values are integers (micro-quarter-notes, permille,
    millionths) so that the record hashes and prints exactly. Measured on the capture
    worker thread; a value once measured. */
namespace quellmarks::live
{

/** One two-beat slot of the measured capture. */
struct FoundationWindow
{
    TimeRange window;
    bool ordinaryBackbeat = false;
    uint32_t lowRatioPermille = 0;
    uint32_t lowRmsMillionths = 0;
    uint32_t lowAttacks = 0;
    uint32_t highAttacks = 0;
    std::string reason;

    friend bool operator== (const FoundationWindow&, const FoundationWindow&) = default;
};

/** Fresh attacks and energy from one beat on, measured under the return policies. */
struct ReturnProbe
{
    TimeRange window; // [beat, beat + 2 beats), cut at the capture end
    uint32_t lowRatioPermille = 0;
    uint32_t lowRmsMillionths = 0;
    uint32_t lowAttacks = 0;
    uint32_t highAttacks = 0;
    bool nearLowAttack = false; // from 40 ms before to 80 ms after the beat
    bool nearHighAttack = false;
    bool recentLowAttack = false; // from one beat before to 80 ms after the beat
    bool recentHighAttack = false;
    bool percussive = false;

    friend bool operator== (const ReturnProbe&, const ReturnProbe&) = default;
};

/** Whether the backbeat may come back at one beat; written by the planner's return decisions. */
struct ReturnDecision
{
    int64_t at = 0;
    uint64_t section = 0;
    uint64_t phrase = 0;
    bool previouslyEstablished = false;
    bool evidence = false;
    bool allowed = false;
    std::string reason;

    friend bool operator== (const ReturnDecision&, const ReturnDecision&) = default;
};

/** One beat of 40..500 Hz band energy and its modulation. The reference, the flags after
    positive and the reason stay at their defaults until the planner's continuity
    decisions complete the window. */
struct ContinuityWindow
{
    TimeRange window;        // [beat, beat + 1 beat), cut at the capture end
    uint32_t fullRms = 0;    // median frame RMS, millionths
    uint32_t bandRms = 0;    // median smoothed band RMS, millionths
    uint32_t bandRatio = 0;  // permille, at most 1000
    uint32_t modulation = 0; // permille over four beats, at most 10000
    uint32_t referenceFull = 0;
    uint32_t referenceBand = 0;
    bool positive = false;
    bool reduced = false;
    bool established = false;
    bool allowed = false;
    std::string reason;

    friend bool operator== (const ContinuityWindow&, const ContinuityWindow&) = default;
};

struct FoundationEvidence
{
    uint8_t rhythmPolicy = 0; // 0 none, 1 terminal-v1, 2 return-v2, 3 continuity-v3
    uint8_t endPolicy = 0;    // 1: a closing silence moves the detected end
    uint64_t audioFingerprint = 0;
    uint64_t lastActiveFrameExclusive = 0;
    uint64_t captureFrames = 0;
    uint32_t sampleRate = 0;
    int64_t lastActiveMicroQn = 0;
    int64_t detectedEndMicroQn = 0;
    bool terminalSilence = false;
    std::vector<FoundationWindow> windows;
    std::vector<TimeRange> silences;
    std::vector<FoundationWindow> returnBasis; // the windows as measured, before any decision
    std::vector<ReturnProbe> returnProbes;
    std::vector<ReturnDecision> returnDecisions;
    std::vector<ContinuityWindow> continuity;
    std::vector<FoundationWindow> continuityBasis; // the windows as the return decisions left them

    friend bool operator== (const FoundationEvidence&, const FoundationEvidence&) = default;
};

/** Measures a decoded capture ("live-audio-foundation-terminal-v1", with the return
    probes under rhythm policies 2 and 3). phaseInBar is the first stored sample's
    position inside its host bar, 0..3,999,999 micro-QN. Throws std::invalid_argument
    "Invalid audio evidence input" for a capture, tempo, policy or phase outside its
    range, and quellmarks::WorkCancelled once the predicate turns true. */
FoundationEvidence measureFoundationEvidence (const CapturePcm& pcm, uint32_t milliBpm, uint8_t rhythmPolicy,
                                              uint8_t endPolicy, const CancellationPredicate& isCancelled,
                                              int64_t phaseInBar);

/** Whether the evidence has canonical bytes: false when both policies are 0. */
constexpr bool hasEvidenceBytes (const FoundationEvidence& evidence) noexcept
{
    return evidence.rhythmPolicy != 0 || evidence.endPolicy != 0;
}

/** The canonical evidence bytes that the plan keys and the plan report hash; empty unless
    hasEvidenceBytes. */
CanonicalBytes encodeFoundationEvidence (const FoundationEvidence& evidence);

/** The basis windows split at every override boundary, shared by the return and the
    continuity decisions: a piece inside one override range gets the backbeat (and, where
    the basis had none, overrideReason), every other piece keeps its basis values. Throws
    std::invalid_argument with errorText for a boundary that no basis window holds, which
    happens when an override reaches past the capture end. */
std::vector<FoundationWindow> reviseFoundationWindows (const std::vector<FoundationWindow>& basis,
                                                       const std::vector<TimeRange>& overrides,
                                                       std::string_view errorText, std::string_view overrideReason);

namespace detail
{
inline constexpr std::string_view pendingReason =
    "foundation pending: requires two consecutive qualified two-beat slots";
inline constexpr std::string_view lowFoundationReason = "repeated LF attacks + band energy; not bass detection";
inline constexpr std::string_view basslessReason = "bassless repeated high-band rhythmic attacks";
inline constexpr std::string_view hysteresisReason = "hysteresis: retain foundation across one weak two-beat slot";
inline constexpr std::string_view absentReason = "foundation absent/uncertain: ordinary kick/snare withheld";

/** The backbeat switch carried from slot to slot: on at the second of two consecutive
    qualified slots, kept across one weak slot, off at the second weak one. */
class FoundationState
{
public:
    struct Slot
    {
        bool ordinaryBackbeat = false;
        std::string_view reason;
    };

    /** lowQualified names which rule qualified the slot; ignored when qualified is false. */
    Slot next (bool qualified, bool lowQualified);

private:
    bool established = false;
    int qualifiedRun = 0;
    int weakRun = 0;
};
} // namespace detail

} // namespace quellmarks::live
