/*
 * Computes and fits micro-timing offsets. timingRequest adds a seeded pulse shared by a motif
 * group to a fixed per-instrument lean, in microseconds, and converts the sum to
 * micro-quarter-notes at the request's tempo. markRepetitionAnchors pins close same-instrument
 * hits. runDivisorAttempts then divides every request by each global divisor in turn and fits each
 * result to its span. It stops at the first divisor the contract accepts. applyTimingControl later
 * scales those applied offsets in the same two-level way. checkOnsets rewrites every expressed
 * onset on each call, so the onsets of the last accepted check are the ones that remain.
 */
#include "MicroTiming.h"

#include "ExpressionPolicy.h"
#include "ExpressionResult.h"
#include "ExpressionSpans.h"
#include "analysis/PolicyKeys.h"
#include "analysis/SeededChoice.h"
#include "performance/DrumVocabulary.h"
#include "performance/EventContract.h"
#include "performance/plan/HostGrid.h"
#include "performance/transitions/TransitionPlan.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace quellmarks::live
{

namespace
{
constexpr uint16_t neutralTiming = 500;
// For example, 1500 µs at 120 BPM (120000 milli-BPM) is 1500 × 120000 / 60000 = 3000 micro-QN:
// 0.003 of a 500 ms quarter note.
constexpr int64_t microsPerMinuteOverMilli = 60'000; // microseconds x milli-BPM / this = micro-QN
constexpr int64_t maxTimingRequest = 178'956'971;
// Two host beats. When loosening, hits on multiples of this after the grid phase (beats 1 and 3)
// are kept in place.
constexpr int64_t halfBarLength = 2 * hostBeatLength;

TimeRange spanOf (const ExpressionRow& row)
{
    return {row.spanStart, row.spanEnd};
}

bool isAnchor (const ExpressionRow& row)
{
    return row.landingAnchor || row.repetitionAnchor;
}

/** Sets every expressed onset to its nominal plus the offset, and says what the contract
    thinks of the result. */
template <typename OffsetOf> std::vector<std::string> checkOnsets (ExpressionResult& result, OffsetOf&& offsetOf)
{
    auto& events = result.expressed.events;

    for (size_t i = 0; i < events.size(); ++i)
        events[i].onset = events[i].nominal + offsetOf (i);

    return validatePerformance (result.expressed, contractOptions);
}

/** The TIMING control's multiplier over 500: the control itself up to neutral, then twice
    as steep, so that 1000 triples every offset. */
int64_t timingScale (uint16_t control)
{
    // For example, 0 → 0, 500 → 500, 750 → 1000, 1000 → 1500. After division by 500 these are ×0,
    // ×1, ×2 and ×3.
    return control <= neutralTiming ? int64_t{control} : 2 * int64_t{control} - neutralTiming;
}
} // namespace

int64_t instrumentLeanUs (const PerformanceEvent& event)
{
    using namespace expressionPolicy;
    // The hi-hat leans only in a support role; every instrument outside the snare, hat and toms
    // never leans.
    const bool support = event.role == eventRole::support;

    switch (event.instrument)
    {
        case instrument::snare:
            return support ? supportSnareLeanUs : snareLeanUs;
        case instrument::hiHat:
            return support ? supportHatLeanUs : 0;
        case instrument::floorTom:
        case instrument::midTom:
        case instrument::highTom:
            return tomLeanUs;
        default:
            return 0;
    }
}

int64_t pulseOffset (const TransitionPlan& plan, const PerformanceEvent& event, const EventOwner& owner)
{
    using expressionPolicy::pulseWave;

    const auto& song = plan.songPlan;
    const auto keys = computeMotifKeys (plan.request);
    const auto sampler = requireSamplerPolicy (song.request);
    const auto ownerKey = song.groupOwner (owner.group);

    // Both draws are keyed by the group's owner, so every instrument in one motif group follows
    // the same wave. The phase comes from the variation key and the direction from the identity
    // key.
    const auto phase = seededChoice (keys.variation, "live-pulse-phase-v1", ownerKey, pulseWave.size(), sampler);
    const auto direction = seededChoice (keys.identity, "live-pulse-direction-v1", ownerKey, 2, sampler);

    // The wave interpolated linearly across the beat, in millionths of a step.
    const auto p = event.nominal + song.gridPhase;
    const auto beat = p / hostBeatLength;
    const auto within = p - beat * hostBeatLength;
    // The wave index advances by one per beat from the drawn phase and wraps over its eight steps.
    const auto k = (phase + static_cast<uint64_t> (beat)) & 7u;
    // A weighted sum of this step and the next. At the start of a beat only pulseWave[k] counts;
    // halfway through, the two count equally.
    auto w = (hostBeatLength - within) * pulseWave[k] + within * pulseWave[(k + 1) & 7u];

    if (direction == 0)
        w = -w;

    // Dividing by the beat length removes the interpolation weights, leaving amplitude times the
    // interpolated wave value.
    return roundedQuotient (w * expressionPolicy::pulseAmplitudeUs, hostBeatLength);
}

TimingRequest timingRequest (const TransitionPlan& plan, const PerformanceEvent& event, const EventOwner& owner)
{
    TimingRequest request;
    request.commonUs = pulseOffset (plan, event, owner);
    request.instrumentUs = instrumentLeanUs (event);

    const auto us = request.commonUs + request.instrumentUs;

    // The policy constants should keep the sum within bound, so leaving it is a design error
    // (logic_error), not bad input.
    if (std::abs (us) > expressionPolicy::timingBoundUs)
        throw std::logic_error ("Timing design exceeded bound");

    request.requestedOffset = roundedQuotient (us * int64_t{plan.request.bpm}, microsPerMinuteOverMilli);
    return request;
}

int64_t repetitionMargin (uint32_t milliBpm)
{
    const int64_t bpm = milliBpm;
    const auto extremeOffset = (bpm + 12) * expressionPolicy::timingBoundUs / microsPerMinuteOverMilli;
    // A twelfth of a second in micro-QN, rounded up. At 120000 milli-BPM this is 166,667.
    const auto twelfthOfSecond = (bpm * 1'000'000 + 719'999) / 720'000;
    return 2 * extremeOffset + twelfthOfSecond + 2083;
}

void markRepetitionAnchors (const TransitionPlan& plan, ExpressionResult& result)
{
    const auto& events = result.basis.events;
    const auto margin = repetitionMargin (plan.request.bpm);

    // Each instrument code is handled separately, because only repetitions on one instrument pin
    // each other.
    for (uint8_t code = instrument::kick; code <= instrument::crash2; ++code)
    {
        std::vector<size_t> hits;

        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].instrument == code)
                hits.push_back (i);

        // Ordered by nominal onset, then id, so neighbouring entries are neighbouring hits in
        // time.
        std::ranges::stable_sort (hits,
                                  [&events] (size_t a, size_t b)
                                  {
                                      const auto& x = events[a];
                                      const auto& y = events[b];
                                      return x.nominal != y.nominal ? x.nominal < y.nominal : x.id < y.id;
                                  });

        for (size_t n = 1; n < hits.size(); ++n)
        {
            // Only adjacent pairs are compared, but a run of close hits marks every member through
            // overlapping pairs.
            if (events[hits[n]].nominal - events[hits[n - 1]].nominal > margin)
                continue;

            result.rows.at (hits[n - 1]).repetitionAnchor = true;
            result.rows.at (hits[n]).repetitionAnchor = true;
        }
    }
}

TimingFit fitTimingOffset (const PerformanceEvent& event, const TimeRange& span, int64_t request)
{
    const auto t = event.nominal;
    // The checks ask that the unmoved event lies inside its span and fits it. That guarantees the
    // divisor loop below finds at least the zero offset.
    const bool valid = span.start >= 0 && span.start < span.end && span.end <= maxMidiTime &&
                       request >= -maxTimingRequest && request <= maxTimingRequest && event.duration > 0 &&
                       t >= span.start && t < span.end && span.end - t >= event.duration &&
                       isTickRepresentable (event, 0, span);

    if (!valid)
        throw std::invalid_argument ("Invalid nominal timing span/request");

    // The final entry gives a zero candidate, which the validity check above already proved
    // representable. The logic_error after the loop is therefore reached only if that check and
    // isTickRepresentable disagree.
    for (const auto divisor : expressionPolicy::divisorTable)
    {
        const auto candidate = roundedQuotient (request, divisor);

        if (!isTickRepresentable (event, candidate, span))
            continue;

        TimingFit fit{candidate, divisor, {}};

        // A constraint reason is recorded only when the request had to be reduced.
        if (divisor != 1)
            fit.constraint = spanClampReasonName (event, request, span);

        return fit;
    }

    throw std::logic_error ("Valid nominal timing must admit zero offset");
}

void runDivisorAttempts (ExpressionResult& result)
{
    auto& rows = result.rows;
    const auto& events = result.expressed.events;

    for (const auto g : expressionPolicy::divisorTable)
    {
        for (size_t i = 0; i < events.size(); ++i)
        {
            auto& row = rows.at (i);
            // Rows still hold the previous attempt's values, so they are reset before each
            // attempt.
            row.appliedOffset = 0;
            row.localDivisor = 1;
            row.boundaryConstraint.clear();

            if (row.landingAnchor)
            {
                row.timingReason = timingReason::landingAnchor;
                continue;
            }

            if (row.repetitionAnchor)
            {
                row.timingReason = timingReason::repetitionAnchor;
                continue;
            }

            // Two levels: the global divisor g scales every request alike, then fitTimingOffset
            // reduces each hit further to fit its own span.
            auto fit = fitTimingOffset (events[i], spanOf (row), roundedQuotient (row.requestedOffset, g));
            row.appliedOffset = fit.offset;
            row.localDivisor = fit.divisor;
            row.boundaryConstraint = std::move (fit.constraint);
            // A local divisor of 0 means not even half of an eighth fitted, and the hit stays
            // nominal.
            row.timingReason = fit.divisor == 0   ? timingReason::boundaryAbstain
                               : fit.divisor == 1 ? timingReason::sharedPulse
                                                  : timingReason::boundaryReduce;

            if (g != 1)
                row.timingReason += timingReason::globalCoordinationSuffix;
        }

        auto errors = checkOnsets (result, [&rows] (size_t i) { return rows[i].appliedOffset; });
        result.attempts.push_back ({g, errors});

        if (errors.empty())
        {
            result.globalDivisor = g;
            return;
        }

        // Divisor 0 is the last attempt and puts every hit at its nominal onset. If even that
        // fails, the contract's first error is raised.
        if (g == 0)
            throw std::invalid_argument (errors.front());
    }
}

void applyTimingControl (const TransitionPlan& plan, ExpressionResult& result)
{
    const auto control = result.timingControl;

    if (!result.timing || control == neutralTiming)
        return;

    auto& rows = result.rows;
    const auto& events = result.expressed.events;
    const auto gridPhase = plan.songPlan.gridPhase;
    const bool loosening = control > neutralTiming;

    // How far each hit would like to go, and how much of that change its span allows.
    std::vector<int64_t> changes (events.size(), 0);

    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& row = rows.at (i);
        const auto b = row.appliedOffset;
        // The test uses the nominal onset plus the grid phase, so beats are counted on the host
        // grid.
        const bool keepsBeat = loosening && (events[i].nominal + gridPhase) % halfBarLength == 0;
        // For example, b = 400 at control 1000 gives a target of 400 × 1500 / 500 = 1200, so the
        // wanted change is 800. Smaller divisors of that change are tried until one fits the span.
        const auto target =
            isAnchor (row) || keepsBeat ? b : roundedQuotient (b * timingScale (control), neutralTiming);

        for (const auto d : expressionPolicy::divisorTable)
        {
            const auto change = roundedQuotient (target - b, d);

            if (isTickRepresentable (events[i], b + change, spanOf (row)))
            {
                // If no divisor's change fits, the change stays 0 and the hit keeps its offset
                // from runDivisorAttempts.
                changes[i] = change;
                break;
            }
        }
    }

    bool passed = false;

    for (const auto g : expressionPolicy::divisorTable)
    {
        // A global divisor of 0 adds no change and reproduces onsets the contract has already
        // accepted. This is why reaching the throw is a logic_error.
        const auto errors =
            checkOnsets (result, [&] (size_t i) { return rows[i].appliedOffset + roundedQuotient (changes[i], g); });

        if (errors.empty())
        {
            result.timingDivisor = g;
            passed = true;
            break;
        }
    }

    if (!passed)
        throw std::logic_error ("Timing control must admit its valid reference onsets");

    // The suffix marks only rows whose final onset differs from the offset micro-timing applied.
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto offset = events[i].onset - events[i].nominal;

        if (offset != rows[i].appliedOffset)
        {
            rows[i].timingReason += timingReason::timingControlSuffix;
            rows[i].appliedOffset = offset;
        }
    }
}

} // namespace quellmarks::live
