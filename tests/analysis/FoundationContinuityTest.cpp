// Return probes, the continuity windows and the small operations the planner's
// decisions build on.

#include "analysis/FoundationContinuity.h"
#include "EvidenceFixtures.h"
#include "analysis/FoundationReturns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace quellmarks::live;
using namespace evidencefixtures;

namespace
{
// Four 100 ms bursts at beats 0..3 of a 5 s capture: low attacks start at 0, 1,000,000,
// 2,000,000 and 3,000,000 micro-QN and the capture ends at 10,000,000.
const CapturePcm& fourBursts()
{
    // A static built once and shared by the tests. At 48 kHz and 120 BPM a beat is 24,000 frames,
    // so 4,800-frame bursts last 100 ms and 240,000 frames make 10 beats.
    static const auto pcm = lowPulses (4, 4'800, 240'000);
    return pcm;
}

// A mono 48 kHz sine at 100 Hz and a quarter of full scale; the peak of 0.25 x 2^31 fits in int32
// after rounding.
CapturePcm steadyTone (uint64_t frames)
{
    return makePcm (48'000, 1, frames,
                    [] (uint64_t f, int)
                    {
                        const auto x = std::sin (2.0 * std::numbers::pi * 100.0 * static_cast<double> (f) / 48'000.0);
                        return static_cast<int32_t> (std::lround (x * 0.25 * 2147483648.0));
                    });
}

// Uses rhythm policy 3, end policy 1 and no cancellation check. The continuity pass must follow a
// fresh evidence pass on the same capture and phase, or it is refused.
FoundationEvidence withContinuity (const CapturePcm& pcm, int64_t phase)
{
    auto e = measureFoundationEvidence (pcm, bpm120, 3, 1, {}, phase);
    measureFoundationContinuity (e, pcm, bpm120, phase, {});
    return e;
}
} // namespace

// The phase moves the first host beat: phase 250,000 puts probe 0 at 750,000, and phase 3,999,999
// puts it at 1.
TEST (ReturnProbes, StartOnTheHostBeatAndSeeTheAttacksAroundIt)
{
    struct Case
    {
        int64_t phase;
        size_t probe;
        int64_t start;
        bool nearLow, recentLow;
    };

    // 40 ms is 80,000 micro-QN and 80 ms 160,000; both attack windows include their ends.
    const Case cases[] = {
        {0, 0, 0, true, true},
        {0, 4, 4'000'000, false, true}, // the attack at 3,000,000 is exactly one beat back
        {0, 5, 5'000'000, false, false},
        {250'000, 0, 750'000, false, true},
        {160'000, 0, 840'000, true, true},   // the attack at 1,000,000 is exactly 80 ms on
        {160'001, 0, 839'999, false, true},  // and here one micro-QN beyond it
        {920'000, 1, 1'080'000, true, true}, // the attack at 1,000,000 is exactly 40 ms back
        {919'999, 1, 1'080'001, false, true},
        {3'999'999, 0, 1, true, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "phase " << c.phase << ", probe " << c.probe);
        const auto e = measureFoundationEvidence (fourBursts(), bpm120, 2, 1, {}, c.phase);
        // Later probes are checked against the first one, since the first start depends on the
        // phase.
        const auto firstBeat = e.returnProbes.front().window.start;

        // One probe a beat until the capture end, the last one cut there.
        ASSERT_EQ (e.returnProbes.size(), 10u);
        // Each probe starts one beat after the one before and spans two beats, clipped at the
        // capture end of 10,000,000, so the last probe covers only one beat.
        for (size_t i = 0; i < e.returnProbes.size(); ++i)
        {
            const auto start = firstBeat + static_cast<int64_t> (i) * 1'000'000;
            EXPECT_EQ (e.returnProbes[i].window, (TimeRange{start, std::min<int64_t> (start + 2'000'000, 10'000'000)}));
        }

        // For phase 160,000 probe 0 starts at 840,000, and the attack at 1,000,000 lies exactly
        // 160,000 (80 ms) later, so nearLowAttack holds; one micro-QN more and it fails.
        const auto& p = e.returnProbes[c.probe];
        EXPECT_EQ (p.window.start, c.start);
        EXPECT_EQ (p.nearLowAttack, c.nearLow);
        EXPECT_EQ (p.recentLowAttack, c.recentLow);
    }

    // A probe on the first beat of a phase-0 capture covers the first window's frames.
    const auto e = measureFoundationEvidence (fourBursts(), bpm120, 2, 1, {}, 0);
    const auto& probe = e.returnProbes.front();
    const auto& window = e.returnBasis.front();
    EXPECT_EQ (std::tie (probe.lowRatioPermille, probe.lowRmsMillionths, probe.lowAttacks, probe.highAttacks),
               std::tie (window.lowRatioPermille, window.lowRmsMillionths, window.lowAttacks, window.highAttacks));
    // With phase 0, probe 0 and the first basis window both cover [0, 2,000,000), so their band
    // measurements match and the burst at 0 satisfies the near-beat attack requirement.
    EXPECT_TRUE (probeQualifies (probe, true, true));

    // Two seconds of white-noise bursts with no low band make the first probe percussive, with a
    // high attack near its start.
    const auto clicks = measureFoundationEvidence (noiseClicks (96'000), bpm120, 2, 1, {}, 0);
    EXPECT_TRUE (clicks.returnProbes.front().percussive);
    EXPECT_TRUE (clicks.returnProbes.front().nearHighAttack);
}

TEST (ReturnProbes, QualifyByTheLowBandOrTheBasslessRule)
{
    ReturnProbe low;
    low.lowRatioPermille = 210;
    low.lowRmsMillionths = 3000;
    low.lowAttacks = 2;

    // The probe is taken by value, so each case edits its own copy and `low` stays at the
    // thresholds for the next one.
    const auto with = [] (ReturnProbe p, auto change)
    {
        change (p);
        return p;
    };

    struct Case
    {
        const char* name;
        ReturnProbe probe;
        bool requireAttack, nearBeat, expected;
    };

    // Read off the cases: the low rule needs a ratio of at least 210 near the beat or 170 over the
    // recent beat, at least 3,000 RMS millionths and two low attacks; when an attack is required
    // it must be the low attack matching nearBeat, and percussive probes need the matching high
    // attack.
    const Case cases[] = {
        {"low band at its thresholds", low, false, true, true},
        {"near the beat the ratio must reach 210", with (low, [] (ReturnProbe& p) { p.lowRatioPermille = 209; }), false,
         true, false},
        {"over the recent beat 170 is enough", with (low, [] (ReturnProbe& p) { p.lowRatioPermille = 170; }), false,
         false, true},
        {"169 is not", with (low, [] (ReturnProbe& p) { p.lowRatioPermille = 169; }), false, false, false},
        {"too quiet", with (low, [] (ReturnProbe& p) { p.lowRmsMillionths = 2999; }), false, false, false},
        {"one attack", with (low, [] (ReturnProbe& p) { p.lowAttacks = 1; }), false, false, false},
        {"an attack is required but none is near", low, true, true, false},
        {"the recent attack does not count near the beat",
         with (low, [] (ReturnProbe& p) { p.recentLowAttack = true; }), true, true, false},
        {"the near attack does not count for the recent beat",
         with (low, [] (ReturnProbe& p) { p.nearLowAttack = true; }), true, false, false},
        {"recent attack for the recent beat", with (low, [] (ReturnProbe& p) { p.recentLowAttack = true; }), true,
         false, true},
        {"a high attack does not satisfy the low rule", with (low, [] (ReturnProbe& p) { p.nearHighAttack = true; }),
         true, true, false},
        {"percussive", with (ReturnProbe{}, [] (ReturnProbe& p) { p.percussive = true; }), false, true, true},
        {"percussive needs its high attack",
         with (ReturnProbe{},
               [] (ReturnProbe& p)
               {
                   p.percussive = true;
                   p.nearLowAttack = true;
               }),
         true, true, false},
        {"percussive with a recent high attack",
         with (ReturnProbe{},
               [] (ReturnProbe& p)
               {
                   p.percussive = true;
                   p.recentHighAttack = true;
               }),
         true, false, true},
    };

    for (const auto& c : cases)
        EXPECT_EQ (probeQualifies (c.probe, c.requireAttack, c.nearBeat), c.expected) << c.name;
}

TEST (FoundationEvidenceOperations, MediansMillionthsRangesAndBasisLookup)
{
    // An empty list gives 0 rather than a refusal.
    EXPECT_EQ (medianOf ({}), 0.0);
    EXPECT_EQ (medianOf ({3.0, 1.0, 2.0}), 2.0);
    EXPECT_EQ (medianOf ({4.0, 1.0, 3.0, 2.0}), 3.0); // the upper of the two middle values

    // Negative and NaN inputs both give 0, and values beyond the uint32 range saturate at
    // 4,294,967,295.
    EXPECT_EQ (toMillionths (-0.5), 0u);
    EXPECT_EQ (toMillionths (std::nan ("")), 0u);
    EXPECT_EQ (toMillionths (0.0000005), 1u); // half rounds up
    EXPECT_EQ (toMillionths (0.0000004), 0u);
    EXPECT_EQ (toMillionths (0.123456), 123'456u);
    EXPECT_EQ (toMillionths (1e12), 4'294'967'295u);

    // Ranges are half open, so ranges that only touch at an end do not overlap in either order.
    EXPECT_TRUE (rangesOverlap ({0, 10}, {9, 20}));
    EXPECT_TRUE (rangesOverlap ({0, 10}, {2, 3}));
    EXPECT_FALSE (rangesOverlap ({0, 10}, {10, 20})); // touching
    EXPECT_FALSE (rangesOverlap ({10, 20}, {0, 10}));

    FoundationEvidence e;
    // Windows b and c both contain 2,000,000, so the lookup's answer there depends on its order.
    e.returnBasis = {{{0, 2'000'000}, false, 1, 0, 0, 0, "a"},
                     {{2'000'000, 3'000'000}, true, 2, 0, 0, 0, "b"},
                     {{2'000'000, 4'000'000}, true, 3, 0, 0, 0, "c"}};
    EXPECT_EQ (findReturnBasisWindow (e, 0)->reason, "a");
    EXPECT_EQ (findReturnBasisWindow (e, 2'000'000)->reason, "b"); // the first match
    EXPECT_EQ (findReturnBasisWindow (e, 3'500'000)->reason, "c");
    // 4,000,000 is the exclusive end of the last window and -1 lies before the first, so neither
    // finds a window.
    EXPECT_FALSE (findReturnBasisWindow (e, 4'000'000).has_value());
    EXPECT_FALSE (findReturnBasisWindow (e, -1).has_value());
}

TEST (FoundationContinuity, MeasuresModulatedBandEnergyPerBeat)
{
    struct Case
    {
        const char* name;
        CapturePcm pcm;
        int64_t phase;
        std::vector<bool> positive;
    };

    // Silence of 96,000 frames gives four one-beat windows; the pulsed case has six beats with
    // bursts of 375 ms on the first four only; the steady tone with phase 250,000 has six windows
    // from 750,000, the last cut to [5,750,000, 6,000,000).
    const Case cases[] = {
        {"silence", silence (48'000, 96'000), 0, {false, false, false, false}},
        // Long low bursts on four beats: band energy that comes and goes with the beat.
        {"pulsed low band", lowPulses (4, 18'000, 144'000), 0, {true, true, true, true, false, false}},
        // The same band energy without modulation; the first beats still hear the filters settle.
        {"steady 100 Hz", steadyTone (144'000), 250'000, {false, false, false, false, false, false}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto e = withContinuity (c.pcm, c.phase);
        // 144,000 frames at 48 kHz and 120 BPM end at 6,000,000 micro-QN.
        const auto captureEnd = evidenceFrameToMicroQn (c.pcm.frames, 48'000, bpm120);
        ASSERT_EQ (e.continuity.size(), c.positive.size());

        for (size_t i = 0; i < e.continuity.size(); ++i)
        {
            SCOPED_TRACE (i);
            const auto& w = e.continuity[i];
            // For phase 250,000 this gives 750,000; for phase 0 the modulo gives 0, not 1,000,000.
            const auto start = (1'000'000 - c.phase) % 1'000'000 + static_cast<int64_t> (i) * 1'000'000;
            EXPECT_EQ (w.window, (TimeRange{start, std::min<int64_t> (start + 1'000'000, captureEnd)}));
            EXPECT_EQ (w.positive, c.positive[i]);
            // The ratio is bounded by 1000 and the modulation by 10,000 in every window, whatever
            // the signal.
            EXPECT_LE (w.bandRatio, 1000u);
            EXPECT_LE (w.modulation, 10'000u);

            // Left for the planner's decisions.
            EXPECT_EQ (std::tie (w.referenceFull, w.referenceBand), std::make_tuple (0u, 0u));
            EXPECT_FALSE (w.reduced || w.established || w.allowed);
            EXPECT_TRUE (w.reason.empty());
        }
    }

    const auto silent = withContinuity (cases[0].pcm, 0);
    for (const auto& w : silent.continuity)
        EXPECT_EQ (std::tie (w.fullRms, w.bandRms, w.bandRatio, w.modulation), std::make_tuple (0u, 0u, 0u, 0u));

    // 100 Hz fills each 20 ms frame with two whole periods: every frame's RMS is
    // 0.25 / sqrt 2 = 0.1767767, and the band keeps most of it without modulation.
    const auto steady = withContinuity (cases[2].pcm, 250'000);
    for (const auto& w : steady.continuity)
    {
        // 0.1767767 in millionths, rounded.
        EXPECT_EQ (w.fullRms, 176'777u);
        EXPECT_GT (w.bandRatio, 500u);
    }
    // Only window 2 is checked for low modulation.
    EXPECT_LT (steady.continuity[2].modulation, 30u);
}

TEST (FoundationContinuity, RefusesEvidenceThatIsNotFreshForThisCapture)
{
    // Two seconds at 1 kHz give four beats at 120 BPM, used below.
    const auto pcm = silence (1'000, 2'000);
    const auto measured = measureFoundationEvidence (pcm, bpm120, 3, 0, {}, 0);

    struct Case
    {
        const char* name;
        std::function<void (FoundationEvidence&, CapturePcm&)> change;
    };

    // Each case breaks one condition: rhythm policy other than 3, continuity already present, a
    // fingerprint, frame count or rate that no longer matches the evidence, too few samples, or no
    // channels.
    const Case cases[] = {
        {"return policy", [] (FoundationEvidence& e, CapturePcm&) { e.rhythmPolicy = 2; }},
        {"already measured", [] (FoundationEvidence& e, CapturePcm&) { e.continuity.emplace_back(); }},
        {"another capture", [] (FoundationEvidence&, CapturePcm& p) { p.dataHash ^= 1; }},
        {"other frame count",
         [] (FoundationEvidence&, CapturePcm& p)
         {
             p.frames = 1'999;
             p.samples.pop_back();
         }},
        {"other rate", [] (FoundationEvidence&, CapturePcm& p) { p.sampleRate = 2'000; }},
        {"samples short of the frames", [] (FoundationEvidence&, CapturePcm& p) { p.samples.pop_back(); }},
        {"no channels",
         [] (FoundationEvidence&, CapturePcm& p)
         {
             p.channels = 0;
             p.samples.clear();
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Copies, so each case starts from the unchanged evidence and capture.
        auto e = measured;
        auto p = pcm;
        c.change (e, p);

        try
        {
            measureFoundationContinuity (e, p, bpm120, 0, {});
            ADD_FAILURE() << "accepted";
        }
        catch (const std::invalid_argument& error)
        {
            // Every refusal carries the same text, so the message does not tell which condition
            // failed.
            EXPECT_STREQ (error.what(), "Continuity measurement requires fresh V3 evidence");
        }
    }

    // A second measurement on the same record is refused too.
    auto e = measured;
    measureFoundationContinuity (e, pcm, bpm120, 0, {});
    EXPECT_EQ (e.continuity.size(), 4u);
    // The first pass filled the continuity, which counts as already measured.
    EXPECT_THROW (measureFoundationContinuity (e, pcm, bpm120, 0, {}), std::invalid_argument);
}

TEST (FoundationContinuity, SupportsASpanWhenThreeQuartersOfItsBeatsCarryTheGroove)
{
    // Four decided beats over [0, 4,000,000); each case changes some of them.
    const auto beat = [] (int64_t k, bool carries, bool reduced = false)
    {
        ContinuityWindow w;
        w.window = {k * 1'000'000, (k + 1) * 1'000'000};
        w.positive = w.established = w.allowed = carries;
        w.reduced = reduced;
        return w;
    };
    const auto fourBeats = [&] (std::vector<bool> carries)
    {
        FoundationEvidence e;
        e.rhythmPolicy = 3;
        for (int64_t k = 0; k < 4; ++k)
            e.continuity.push_back (beat (k, carries[static_cast<size_t> (k)]));
        return e;
    };

    struct Case
    {
        const char* name;
        std::function<void (FoundationEvidence&)> change;
        TimeRange span;
        bool supported;
    };

    const auto none = [] (FoundationEvidence&) {};
    // Turning off any one of the three flags on beat 1 leaves three of four beats carrying, which
    // is still three quarters.
    const auto oneFlagOff = [] (bool ContinuityWindow::*flag)
    { return [flag] (FoundationEvidence& e) { e.continuity[1].*flag = false; }; };

    // Two of four is below three quarters, and a reduced beat inside the span fails it even when
    // all four carry. Spans are half open, so [1,000,000, 3,000,000) holds only beats 1 and 2, and
    // [500,000, 1,500,000) overlaps beats 0 and 1, one of which carries: a half.
    const Case cases[] = {
        {"four of four", none, {0, 4'000'000}, true},
        {"one flag off: three of four", oneFlagOff (&ContinuityWindow::positive), {0, 4'000'000}, true},
        {"not established: three of four", oneFlagOff (&ContinuityWindow::established), {0, 4'000'000}, true},
        {"not allowed: three of four", oneFlagOff (&ContinuityWindow::allowed), {0, 4'000'000}, true},
        {"two of four",
         [] (FoundationEvidence& e) { e.continuity[1].allowed = e.continuity[2].positive = false; },
         {0, 4'000'000},
         false},
        {"one reduced", [] (FoundationEvidence& e) { e.continuity[3].reduced = true; }, {0, 4'000'000}, false},
        // The reduced beat and the weak one lie outside the span, which touches them only.
        {"outside the span",
         [] (FoundationEvidence& e)
         {
             e.continuity[0].reduced = true;
             e.continuity[3].positive = false;
         },
         {1'000'000, 3'000'000},
         true},
        {"a span between the beats", none, {4'000'000, 5'000'000}, false},
        {"one beat of two carries", oneFlagOff (&ContinuityWindow::positive), {500'000, 1'500'000}, false},
        {"return evidence", [] (FoundationEvidence& e) { e.rhythmPolicy = 2; }, {0, 4'000'000}, false},
        {"no continuity", [] (FoundationEvidence& e) { e.continuity.clear(); }, {0, 4'000'000}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Fresh evidence for each case, so no change leaks into the next one.
        auto e = fourBeats ({true, true, true, true});
        c.change (e);
        EXPECT_EQ (continuitySupportsSpan (e, c.span), c.supported);
    }
}

TEST (FoundationEvidenceOperations, RevisionSplitsTheBasisAtEveryOverrideBoundary)
{
    const std::vector<FoundationWindow> basis = {{{0, 2'000'000}, false, 10, 20, 1, 2, "off"},
                                                 {{2'000'000, 3'000'000}, true, 30, 40, 3, 4, "on"}};

    // The overrides come out of order, and the result is still sorted by start. Override
    // [1,500,000, 2,500,000) crosses the boundary at 2,000,000, so both basis windows are split.
    // The pieces keep their measurements, and only the parts of an unflagged window that fall
    // inside an override are flagged and take the override reason.
    const auto revised =
        reviseFoundationWindows (basis, {{1'500'000, 2'500'000}, {500'000, 1'000'000}}, "outside", "overridden");
    const std::vector<FoundationWindow> expected = {
        {{0, 500'000}, false, 10, 20, 1, 2, "off"},
        {{500'000, 1'000'000}, true, 10, 20, 1, 2, "overridden"},
        {{1'000'000, 1'500'000}, false, 10, 20, 1, 2, "off"},
        {{1'500'000, 2'000'000}, true, 10, 20, 1, 2, "overridden"},
        // A window that had the backbeat keeps its own reason.
        {{2'000'000, 2'500'000}, true, 30, 40, 3, 4, "on"},
        {{2'500'000, 3'000'000}, true, 30, 40, 3, 4, "on"},
    };
    EXPECT_EQ (revised, expected);
    // With no overrides the basis comes back unchanged.
    EXPECT_EQ (reviseFoundationWindows (basis, {}, "outside", "overridden"), basis);

    try
    {
        // An override ending at 3,000,001 reaches one micro-QN past the basis end of 3,000,000,
        // and the refusal carries the caller's text.
        reviseFoundationWindows (basis, {{2'500'000, 3'000'001}}, "outside", "overridden");
        ADD_FAILURE() << "accepted";
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ (e.what(), "outside");
    }
}
