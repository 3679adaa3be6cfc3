/*
 * Builds the fixed short-fill vocabulary, maps instrument and role pairs to basis velocities, and
 * decides whether the analysis behind a song plan may claim fills at all. fillClaimOf checks the
 * grid and structure first for every analysis; only typed analyses (analysis policy 1) go on to
 * the tempo and meter check and then typedQualityBlockReason. That gate checks scope and version,
 * the tri-state cause flags, the presence of the measurements, and finally whether the
 * measurements agree with the flags. Each gate reports through its reason text: empty means
 * nothing blocks.
 */
#include "ShortFills.h"

#include "performance/DrumVocabulary.h"
#include "performance/plan/HostGrid.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quellmarks::live
{

namespace
{
// Tri-state encoding of the metadata cause flags; the typed gate requires every cause to be
// explicitly known, so unknown blocks as surely as yes.
constexpr uint8_t triUnknown = 0;
constexpr uint8_t triNo = 1;
constexpr uint8_t triYes = 2;

ShortFillHit mainHit (uint8_t instrumentCode, int64_t offset)
{
    return {instrumentCode, offset, eventRole::main};
}

bool isTom (uint8_t instrumentCode)
{
    return instrumentCode == instrument::floorTom || instrumentCode == instrument::midTom ||
           instrumentCode == instrument::highTom;
}

// Expects peakMono, medianRms and robustRange to be present, which the caller checks before
// calling. True when the peak is under 0.01, when the near-full-scale flag disagrees with a peak
// of at least 0.995 (a 0.996 peak flagged "no" contradicts), when the robust range falls below the
// larger of 8% of the median RMS and 0.0005, or when the low-confidence flag differs from the
// near-full-scale flag.
bool measurementsContradictFlags (const AnalysisMetadata& m)
{
    const auto peak = *m.peakMono;
    const bool nearFullScale = m.nearFullScalePeak == triYes;

    // Example: median RMS 0.01 gives a floor of max(0.0008, 0.0005) = 0.0008, so a robust range of
    // 0.0006 counts as a contradiction.
    return peak < 0.01f || nearFullScale != (peak >= 0.995f) ||
           std::max (0.08f * *m.medianRms, 0.0005f) > *m.robustRange || (m.sourceLowConfidence != 0) != nearFullScale;
}

QualityGate blocked (const char* reason)
{
    return {false, reason};
}
} // namespace

// Offsets and lengths are in host ticks measured from the fill start; index 0 is the only one-beat
// family.
const std::array<ShortFillFamily, shortFillFamilyCount>& shortTransitionVocabulary()
{
    constexpr auto beat = hostBeatLength;
    constexpr auto half = hostBeatLength / 2;

    static const std::array<ShortFillFamily, shortFillFamilyCount> vocabulary{
        ShortFillFamily{beat, {mainHit (instrument::snare, 0), mainHit (instrument::snare, half)}},
        ShortFillFamily{2 * beat,
                        {mainHit (instrument::snare, 0), mainHit (instrument::snare, half),
                         mainHit (instrument::snare, beat), mainHit (instrument::snare, beat + half)}},
        ShortFillFamily{2 * beat,
                        {mainHit (instrument::snare, 0), mainHit (instrument::snare, half),
                         mainHit (instrument::highTom, beat), mainHit (instrument::floorTom, beat + half)}},
    };
    return vocabulary;
}

// Snare main takes the prototype velocity; the other accepted pairs have fixed values, including
// the support and accent roles that no vocabulary hit uses, such as the landing crash.
uint8_t shortFillVelocity (uint8_t instrumentCode, uint8_t role)
{
    if (instrumentCode == instrument::snare && role == eventRole::main)
        return prototypeVelocity (instrument::snare, eventRole::main);
    if (instrumentCode == instrument::snare && role == eventRole::support)
        return 82;
    if (isTom (instrumentCode) && role == eventRole::main)
        return 100;
    if (instrumentCode == instrument::midTom && role == eventRole::support)
        return 82;
    if (instrumentCode == instrument::crash1 && role == eventRole::accent)
        return 82;

    throw std::invalid_argument ("instrument/role outside short transition vocabulary");
}

// Checks run in order and the first match supplies the reason. The explicit "yes" causes are
// reported first, before the stricter completeness check below. A blocked gate never carries the
// exemption.
QualityGate typedQualityBlockReason (const AnalysisMetadata& m)
{
    if (m.confidenceScope != 1 || m.calibrated != 0 || m.version != 1)
        return blocked ("typed quality: unknown confidence scope or quality cause; fills blocked");
    if (m.quiet == triYes)
        return blocked ("typed quality: quiet capture; fills blocked");
    if (m.lowDynamicRange == triYes)
        return blocked ("typed quality: low internal dynamics (including combined peak); fills blocked");
    if (m.readIncomplete == triYes)
        return blocked ("typed quality: incomplete audio read; fills blocked");
    if (m.fallbackReason != 1)
        return blocked ("typed quality: fallback or unknown quality cause; fills blocked");

    // Beyond not being "yes", every cause must be explicitly "no", and the three measurements must
    // exist, because measurementsContradictFlags dereferences them.
    if (m.quiet != triNo || m.lowDynamicRange != triNo || m.readIncomplete != triNo ||
        m.nearFullScalePeak == triUnknown || !m.peakMono || !m.medianRms || !m.robustRange)
        return blocked ("typed quality: incomplete/unknown quality cause; fills blocked");

    if (measurementsContradictFlags (m))
        return blocked ("typed quality: contradictory quality cause or low-confidence flag; fills blocked");

    // A pass has an empty reason; the exemption is set only when the near-full-scale peak is
    // flagged "yes".
    return {m.nearFullScalePeak == triYes, ""};
}

FillClaim fillClaimOf (const SongPlan& plan)
{
    // Grid and structure are checked before the policy test, so they block untyped analyses too.
    if (plan.gridSource == 2 || plan.structureFallback)
        return {ClaimBlock::unknownGrid, blocked ("unknown grid or fallback structure")};
    // Untyped analyses get a default claim with block none.
    if (plan.request.analysisPolicy != 1)
        return {};
    if (plan.request.tempoSource == 2 || plan.analysisMetadata.meterSource == 2)
        return {ClaimBlock::fallbackTempoOrMeter, blocked ("fallback tempo or meter")};

    auto gate = typedQualityBlockReason (plan.analysisMetadata);
    // The block kind follows the typed gate's reason, and the gate is returned either way, so a
    // pass still hands its exemption to the walk.
    const auto block = gate.reason.empty() ? ClaimBlock::none : ClaimBlock::typedQuality;
    return {block, std::move (gate)};
}

QualityGate fallbackClaimReason (const SongPlan& plan)
{
    return fillClaimOf (plan).gate;
}

} // namespace quellmarks::live
