// The terminal foundation evidence: time conversion, refusals, ends, silences, the
// two-beat windows and the canonical bytes. Expected values are worked out by hand in
// the comments, or come from the independent reference make_foundation_goldens.py.

#include "analysis/FoundationEvidence.h"
#include "EvidenceFixtures.h"
#include "SameBytes.h"
#include "analysis/FoundationContinuity.h"
#include "analysis/golden/FoundationGoldens.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace evidencefixtures;
using quellmarks::live::test::sameBytes;

namespace
{
FoundationEvidence measure (const CapturePcm& pcm, uint8_t rhythmPolicy, uint8_t endPolicy, int64_t phase = 0)
{
    return measureFoundationEvidence (pcm, bpm120, rhythmPolicy, endPolicy, {}, phase);
}

std::vector<std::string> reasonsOf (const FoundationEvidence& e)
{
    std::vector<std::string> reasons;

    for (const auto& w : e.windows)
        reasons.push_back (w.reason);

    return reasons;
}

constexpr auto pending = "foundation pending: requires two consecutive qualified two-beat slots";
constexpr auto lowText = "repeated LF attacks + band energy; not bass detection";
constexpr auto basslessText = "bassless repeated high-band rhythmic attacks";
constexpr auto hysteresis = "hysteresis: retain foundation across one weak two-beat slot";
constexpr auto absent = "foundation absent/uncertain: ordinary kick/snare withheld";
} // namespace

TEST (EvidenceTime, ConvertsSampleIndexesRoundingHalfUp)
{
    struct Case
    {
        uint64_t index;
        uint32_t rate, milliBpm;
        int64_t expected;
    };

    const Case cases[] = {
        {1, 48'000, 120'000, 42},             // 41.67
        {960, 48'000, 120'000, 40'000},       // one 20 ms frame
        {48'000, 48'000, 120'000, 2'000'000}, // one second, two beats
        {44'100, 44'100, 128'000, 2'133'333}, // 2,133,333.33
        {0, 48'000, 120'000, 0},
        {115'200'000, 384'000, 1'000'000, 5'000'000'000}, // 300 s at 1000 BPM, no overflow
        {300, 1, 1, 5'000},                               // 300 s at 0.001 BPM
        {14'400'000, 48'000, 120'000, 600'000'000},
    };

    for (const auto& c : cases)
        EXPECT_EQ (evidenceFrameToMicroQn (c.index, c.rate, c.milliBpm), c.expected) << c.index << " @ " << c.rate;

    const Case refused[] = {
        {0, 0, 120'000, 0},        {0, 384'001, 120'000, 0},         {0, 48'000, 0, 0},
        {0, 48'000, 1'000'001, 0}, {14'400'001, 48'000, 120'000, 0},
    };

    for (const auto& c : refused)
        EXPECT_THROW (
            {
                try
                {
                    evidenceFrameToMicroQn (c.index, c.rate, c.milliBpm);
                }
                catch (const std::invalid_argument& e)
                {
                    EXPECT_STREQ (e.what(), "Audio evidence time outside capture contract");
                    throw;
                }
            },
            std::invalid_argument);
}

TEST (FoundationEvidence, RefusesInputOutsideTheContract)
{
    struct Input
    {
        CapturePcm pcm = silence (1'000, 2'000);
        uint32_t tempo = bpm120;
        uint8_t rhythm = 3, end = 1;
        int64_t phase = 0;
    };

    struct Case
    {
        const char* name;
        std::function<void (Input&)> change;
        bool accepted;
    };

    const auto frames = [] (Input& in, uint64_t count)
    {
        in.pcm.frames = count;
        in.pcm.samples.assign (count, 0);
    };

    const Case cases[] = {
        {"unchanged", [] (Input&) {}, true},
        {"rate 0", [] (Input& in) { in.pcm.sampleRate = 0; }, false},
        {"rate 384,000", [] (Input& in) { in.pcm.sampleRate = 384'000; }, true},
        {"rate 384,001", [] (Input& in) { in.pcm.sampleRate = 384'001; }, false},
        {"no channels", [] (Input& in) { in.pcm.channels = 0; }, false},
        {"no frames", [&] (Input& in) { frames (in, 0); }, false},
        {"300 s", [&] (Input& in) { frames (in, 300'000); }, true},
        {"300 s and one frame", [&] (Input& in) { frames (in, 300'001); }, false},
        {"samples short of the frames", [] (Input& in) { in.pcm.samples.pop_back(); }, false},
        {"two channels, one channel of samples", [] (Input& in) { in.pcm.channels = 2; }, false},
        {"tempo 0", [] (Input& in) { in.tempo = 0; }, false},
        {"tempo 1000 BPM", [] (Input& in) { in.tempo = 1'000'000; }, true},
        {"tempo above 1000 BPM", [] (Input& in) { in.tempo = 1'000'001; }, false},
        {"rhythm policy 4", [] (Input& in) { in.rhythm = 4; }, false},
        {"end policy 2", [] (Input& in) { in.end = 2; }, false},
        {"phase -1", [] (Input& in) { in.phase = -1; }, false},
        {"phase at the bar's last micro-QN", [] (Input& in) { in.phase = 3'999'999; }, true},
        {"phase of a whole bar", [] (Input& in) { in.phase = 4'000'000; }, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Input in;
        c.change (in);
        const auto run = [&in]
        { return measureFoundationEvidence (in.pcm, in.tempo, in.rhythm, in.end, {}, in.phase); };

        if (c.accepted)
        {
            EXPECT_NO_THROW (run());
            continue;
        }

        try
        {
            run();
            ADD_FAILURE() << "accepted";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ (e.what(), "Invalid audio evidence input");
        }
    }
}

TEST (FoundationEvidence, PoliciesChooseWhatIsMeasured)
{
    // 4 s at 1 kHz, audible up to frame 999: closing silence of three seconds.
    const auto pcm = makePcm (1'000, 1, 4'000, [] (uint64_t f, int) { return f < 1'000 ? 1 << 28 : 0; });

    const auto none = measure (pcm, 0, 0);
    FoundationEvidence expectedNone;
    expectedNone.audioFingerprint = pcm.dataHash;
    expectedNone.captureFrames = 4'000;
    expectedNone.sampleRate = 1'000;
    EXPECT_EQ (none, expectedNone);
    EXPECT_TRUE (encodeFoundationEvidence (none).empty());

    const auto endsOnly = measure (pcm, 0, 1);
    EXPECT_EQ (endsOnly.lastActiveFrameExclusive, 1'000u);
    EXPECT_EQ (endsOnly.lastActiveMicroQn, 2'000'000); // 1 kHz at 120 BPM: 2,000 micro-QN a frame
    EXPECT_TRUE (endsOnly.terminalSilence);
    EXPECT_EQ (endsOnly.detectedEndMicroQn, 2'081'250); // frame 1,040 is 2,080,000, up to 666 x 3125
    EXPECT_TRUE (endsOnly.windows.empty());
    EXPECT_TRUE (endsOnly.silences.empty());
    // The terminal block alone: a 49-byte head, 9 words of values + 12 constants + two zero counts.
    EXPECT_EQ (encodeFoundationEvidence (endsOnly).size(), 49u + 8 * (9 + 12 + 2));

    const auto terminal = measure (pcm, 1, 0);
    EXPECT_FALSE (terminal.terminalSilence);
    EXPECT_EQ (terminal.detectedEndMicroQn, 8'000'000);
    EXPECT_EQ (terminal.windows.size(), 4u);
    EXPECT_EQ (terminal.silences, (std::vector<TimeRange>{{2'080'000, 8'000'000}}));
    EXPECT_TRUE (terminal.returnBasis.empty());
    EXPECT_TRUE (terminal.returnProbes.empty());

    for (const uint8_t policy : {2, 3})
    {
        const auto returns = measure (pcm, policy, 0);
        EXPECT_EQ (returns.windows, terminal.windows);
        EXPECT_EQ (returns.returnBasis, returns.windows);
        EXPECT_EQ (returns.returnProbes.size(), 8u);
        EXPECT_TRUE (returns.returnDecisions.empty());
        EXPECT_TRUE (returns.continuity.empty());
        EXPECT_TRUE (returns.continuityBasis.empty());
    }
}

TEST (FoundationEvidence, TerminalSilenceMovesTheEndOntoTheLattice)
{
    struct Case
    {
        const char* name;
        uint64_t frames;
        std::optional<uint64_t> lastAudible;
        uint8_t endPolicy;
        bool terminal;
        int64_t lastActiveMicroQn, detectedEnd;
    };

    // 48 kHz at 120 BPM: a frame is 125/3 micro-QN; 40 ms is 1,920 frames; half a second 24,000.
    const Case cases[] = {
        // 100,000 -> 4,166,666.67; 101,920 -> 4,246,666.67; up to 1359 x 3125.
        {"last audible 99,999 of 200,000", 200'000, 99'999, 1, true, 4'166'667, 4'246'875},
        // 73,920 -> exactly 3,080,000; up to 986 x 3125.
        {"closing silence of exactly half a second", 96'000, 71'999, 1, true, 3'000'000, 3'081'250},
        {"one frame short of half a second", 96'000, 72'000, 1, false, 3'000'042, 4'000'000},
        // 96,001 frames end at 4,000,041.67, which stays off the lattice.
        {"0.4 s of closing silence", 96'001, 76'800, 1, false, 3'200'042, 4'000'042},
        {"end policy 0", 96'000, 47'999, 0, false, 2'000'000, 4'000'000},
        {"nothing audible", 96'000, std::nullopt, 1, true, 0, 3'125},
        {"audible to the last frame", 96'000, 95'999, 1, false, 4'000'000, 4'000'000},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The last audible sample is the most negative one, on the second channel only;
        // a magnitude of 2147 (below 1e-6 of full scale) follows it and does not count.
        const auto pcm = makePcm (48'000, 2, c.frames,
                                  [&c] (uint64_t f, int ch)
                                  {
                                      if (! c.lastAudible || f > *c.lastAudible)
                                          return ch == 0 ? -2147 : 2147;
                                      return f == *c.lastAudible ? (ch == 1 ? mostNegative : 0) : 1 << 20;
                                  });

        const auto e = measure (pcm, 1, c.endPolicy);
        EXPECT_EQ (e.lastActiveFrameExclusive, c.lastAudible ? *c.lastAudible + 1 : 0);
        EXPECT_EQ (e.lastActiveMicroQn, c.lastActiveMicroQn);
        EXPECT_EQ (e.terminalSilence, c.terminal);
        EXPECT_EQ (e.detectedEndMicroQn, c.detectedEnd);
    }
}

TEST (FoundationEvidence, SilencesAreRunsOfAtLeastOneSecond)
{
    // 1 kHz at 120 BPM: frame a is exactly 2,000 x a micro-QN, and 40 ms is 40 frames.
    // Audible frames: 1500; 2500 (999 silent frames after 1500: too short); 3501 on the
    // right channel only (exactly 1000 silent frames: a silence); nothing after it.
    const auto pcm = makePcm (1'000, 2, 5'000,
                              [] (uint64_t f, int ch)
                              {
                                  if (f == 1'500)
                                      return -2148;
                                  if (f == 2'500)
                                      return 1 << 24;
                                  if (f == 3'501)
                                      return ch == 1 ? mostNegative : 0;
                                  return ch == 0 ? 2147 : -2147;
                              });

    const auto e = measure (pcm, 1, 0);
    const std::vector<TimeRange> expected{
        {0, 3'000'000},          // from the very start to frame 1500
        {5'082'000, 7'002'000},  // 40 ms after frame 2500 (frame 2541) to frame 3501
        {7'084'000, 10'000'000}, // 40 ms after frame 3501 to the capture end
    };
    EXPECT_EQ (e.silences, expected);
}

TEST (FoundationEvidence, BackbeatNeedsTwoQualifiedSlotsAndSurvivesOneWeakSlot)
{
    struct Step
    {
        char slot; // 'L' low-qualified, 'H' bassless-qualified, '-' weak
        bool backbeat;
        const char* reason;
    };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };

    const Case cases[] = {
        {"a lone qualified slot never enables it",
         {{'L', false, pending}, {'-', false, absent}, {'L', false, pending}, {'L', true, lowText}}},
        {"one weak slot keeps it, the next qualified slot continues without a new pending slot",
         {{'L', false, pending}, {'H', true, basslessText}, {'-', true, hysteresis}, {'L', true, lowText}}},
        {"the second weak slot stops it and a new start needs two slots again",
         {{'H', false, pending},
          {'L', true, lowText},
          {'-', true, hysteresis},
          {'-', false, absent},
          {'H', false, pending},
          {'H', true, basslessText}}},
        {"weak from the start", {{'-', false, absent}, {'-', false, absent}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        detail::FoundationState state;

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            SCOPED_TRACE (i);
            const auto& step = c.steps[i];
            const auto slot = state.next (step.slot != '-', step.slot == 'L');
            EXPECT_EQ (slot.ordinaryBackbeat, step.backbeat);
            EXPECT_EQ (slot.reason, step.reason);
        }
    }
}

TEST (FoundationEvidence, WindowsFollowTheRhythmOfTheCapture)
{
    struct Case
    {
        const char* name;
        CapturePcm pcm;
        std::vector<std::string> reasons;
        int64_t detectedEnd;
    };

    const Case cases[] = {
        // Silent throughout: the end is the first lattice step.
        {"2 s of silence", silence (48'000, 96'000), {absent, absent}, 3'125},
        // Four 100 ms bursts, one a beat, in 5 s. The last audible frame is 76,799 (3,200,000
        // micro-QN); 40 ms later is 3,280,000, up to 1050 x 3125. Slot 2 still holds beats 2
        // and 3 in its look-back, slot 3 only silence.
        {"four low bursts then silence",
         lowPulses (4, 4'800, 240'000),
         {pending, lowText, lowText, hysteresis, absent},
         3'281'250},
        // Noise bursts every 240 ms without a low band; 2.5 s, cut inside the third slot.
        {"high-band clicks", noiseClicks (120'000), {pending, basslessText, basslessText}, 5'000'000},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto e = measure (c.pcm, 1, 1);
        EXPECT_EQ (reasonsOf (e), c.reasons);
        EXPECT_EQ (e.detectedEndMicroQn, c.detectedEnd);

        // The windows tile the capture from 0, two beats each but the last.
        const auto captureEnd = evidenceFrameToMicroQn (c.pcm.frames, 48'000, bpm120);
        int64_t t = 0;

        for (const auto& w : e.windows)
        {
            EXPECT_EQ (w.window.start, t);
            EXPECT_EQ (w.window.end, std::min<int64_t> (t + 2'000'000, captureEnd));
            EXPECT_EQ (w.ordinaryBackbeat, w.reason != pending && w.reason != absent);
            EXPECT_LE (w.lowRatioPermille, 1000u);
            t = w.window.end;
        }

        EXPECT_EQ (t, captureEnd);
    }

    const auto silent = measure (cases[0].pcm, 1, 1);
    EXPECT_EQ (silent.lastActiveFrameExclusive, 0u);
    EXPECT_TRUE (silent.terminalSilence);
    EXPECT_EQ (silent.silences, (std::vector<TimeRange>{{0, 4'000'000}}));

    for (const auto& w : silent.windows)
        EXPECT_EQ (std::tie (w.lowRatioPermille, w.lowRmsMillionths, w.lowAttacks, w.highAttacks),
                   std::make_tuple (0u, 0u, 0u, 0u));

    const auto pulses = measure (cases[1].pcm, 1, 1);
    EXPECT_EQ (pulses.lastActiveFrameExclusive, 76'800u);
    EXPECT_TRUE (pulses.terminalSilence);
    EXPECT_EQ (pulses.silences, (std::vector<TimeRange>{{3'280'000, 10'000'000}}));
    // One attack per burst, however long the band keeps rising inside it.
    EXPECT_EQ (pulses.windows[0].lowAttacks, 2u);
    EXPECT_EQ (pulses.windows[1].lowAttacks, 4u);
    EXPECT_EQ (pulses.windows[2].lowAttacks, 2u);
    EXPECT_EQ (pulses.windows[3].lowAttacks, 0u);
}

TEST (FoundationEvidence, AttacksOfOneKindAreAtLeastFiveFramesApart)
{
    struct Case
    {
        const char* name;
        bool noise;                                       // high-band bursts instead of low ones
        std::vector<std::pair<uint64_t, int32_t>> bursts; // 20 ms frame, level
        uint32_t attacks;                                 // of the burst's kind
    };

    constexpr int32_t loud = 1 << 29, soft = 1 << 26;
    const Case cases[] = {
        {"low bursts five frames apart", false, {{0, loud}, {5, loud}}, 2},
        {"low bursts four frames apart", false, {{0, loud}, {4, loud}}, 1},
        {"a band rising over two frames", false, {{0, soft}, {1, loud}}, 1},
        {"noise bursts five frames apart", true, {{0, loud}, {5, loud}}, 2},
        {"noise bursts four frames apart", true, {{0, loud}, {4, loud}}, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        uint32_t noise = 1;
        const auto pcm = makePcm (48'000, 1, 48'000,
                                  [&] (uint64_t f, int)
                                  {
                                      noise = noise * 1664525u + 1013904223u;
                                      for (const auto& [frame, level] : c.bursts)
                                          if (f / 960 == frame)
                                          {
                                              if (c.noise)
                                                  return static_cast<int32_t> (noise) >> 3;
                                              return (f / 480) % 2 == 0 ? level : -level;
                                          }
                                      return 0;
                                  });

        // The first slot looks at the first second only.
        const auto w = measure (pcm, 1, 0).windows.front();
        EXPECT_EQ (c.noise ? w.highAttacks : w.lowAttacks, c.attacks);
    }
}

TEST (FoundationEvidence, CancellationAbandonsTheMeasurement)
{
    // 2 s at 48 kHz under rhythm policy 3: 100 frames, the silence scan at frames 0 and
    // 65,536, 2 slots, 4 probes; then the continuity pass: 100 frames and 4 beats.
    const auto pcm = lowPulses (4, 4'800, 96'000);
    int polls = 0;
    const auto counting = [&polls] { return ++polls < 0; };

    auto e = measureFoundationEvidence (pcm, bpm120, 3, 1, counting, 0);
    EXPECT_EQ (polls, 108);
    polls = 0;
    measureFoundationContinuity (e, pcm, bpm120, 0, counting);
    EXPECT_EQ (polls, 104);

    // Frame pass, silence scan, slots and probes; then frame pass and beats.
    for (const int turnsTrueAt : {1, 50, 101, 102, 103, 105, 108})
    {
        SCOPED_TRACE (turnsTrueAt);
        int count = 0;
        const auto cancelled = [&] { return ++count >= turnsTrueAt; };
        EXPECT_THROW (measureFoundationEvidence (pcm, bpm120, 3, 1, cancelled, 0), quellmarks::WorkCancelled);
    }

    for (const int turnsTrueAt : {1, 100, 101, 104})
    {
        SCOPED_TRACE (turnsTrueAt);
        int count = 0;
        const auto cancelled = [&] { return ++count >= turnsTrueAt; };
        auto fresh = measureFoundationEvidence (pcm, bpm120, 3, 1, {}, 0);
        EXPECT_THROW (measureFoundationContinuity (fresh, pcm, bpm120, 0, cancelled), quellmarks::WorkCancelled);
    }
}

TEST (FoundationEvidence, EncodesEveryFieldInItsPlace)
{
    // The record of hand_record() in make_foundation_goldens.py.
    FoundationEvidence e;
    e.rhythmPolicy = 3;
    e.endPolicy = 1;
    e.audioFingerprint = 0x0123456789abcdefull;
    e.captureFrames = 96'000;
    e.sampleRate = 48'000;
    e.lastActiveFrameExclusive = 72'001;
    e.lastActiveMicroQn = 3'000'042;
    e.detectedEndMicroQn = 3'046'875;
    e.terminalSilence = true;
    e.windows = {{{0, 2'000'000}, true, 321, 4567, 3, 5, "ignored by the bytes"}};
    e.silences = {{-5, 4'000'000}};
    e.returnBasis = {{{0, 1'999'999}, false, 1000, 0, 2, 0, ""}};
    e.returnProbes = {{{750'000, 2'750'000}, 170, 3000, 2, 4, true, false, true, false, true}};
    e.returnDecisions = {{-1, 7, 8, true, false, true, "r\xc3\xa9"}};
    e.continuity = {{{1'000'000, 1'500'000}, 11, 12, 13, 14, 15, 16, true, false, true, false, "c"}};
    e.continuityBasis = {{{2'000'000, 4'000'000}, true, 1, 2, 3, 4, "x"}};

    EXPECT_TRUE (sameBytes (encodeFoundationEvidence (e), foundationgoldens::handRecordBytes));

    // Policy 2 stops before the continuity block, policy 1 before the return block, and
    // the window reasons never enter the bytes.
    const auto full = encodeFoundationEvidence (e);
    auto returns = e;
    returns.rhythmPolicy = 2;
    auto terminal = e;
    terminal.rhythmPolicy = 1;
    terminal.windows[0].reason = "another reason";
    const auto returnBytes = encodeFoundationEvidence (returns);
    const auto terminalBytes = encodeFoundationEvidence (terminal);

    // Only the policy word, the first after the 49-byte head, differs within the shared prefix.
    const auto policyByte = 49u;
    for (const auto* shorter : {&returnBytes, &terminalBytes})
    {
        ASSERT_LT (shorter->size(), full.size());
        auto prefix = CanonicalBytes (full.begin(), full.begin() + static_cast<std::ptrdiff_t> (shorter->size()));
        prefix[policyByte] = (*shorter)[policyByte];
        EXPECT_EQ (prefix, *shorter);
    }
    EXPECT_LT (terminalBytes.size(), returnBytes.size());
}

TEST (FoundationEvidence, MeasuresTheGoldenCaptureToTheLastBit)
{
    // golden_pcm() of make_foundation_goldens.py: 8 kHz stereo, 120 BPM, four 375 ms
    // decaying 62.5 Hz square bursts with a click on the right, then silence to 3.5 s.
    const auto pcm = makePcm (8'000, 2, 28'000,
                              [] (uint64_t i, int ch)
                              {
                                  if (i == 5 && ch == 1)
                                      return mostNegative;
                                  const auto beat = i / 4'000, j = i % 4'000;
                                  if (beat >= 4 || j >= 3'000)
                                      return 0;
                                  const auto left = decayingSquare (j, 3'000, 64);
                                  if (ch == 0)
                                      return left;
                                  return left / 2 + (j < 8 && j % 2 == 0 ? 1 << 28 : 0);
                              });
    ASSERT_EQ (pcm.dataHash, foundationgoldens::measuredFingerprint);

    auto e = measureFoundationEvidence (pcm, bpm120, 3, 1, {}, 0);
    measureFoundationContinuity (e, pcm, bpm120, 0, {});

    EXPECT_EQ (e.lastActiveFrameExclusive, foundationgoldens::measuredLastActive);
    EXPECT_EQ (e.detectedEndMicroQn, foundationgoldens::measuredDetectedEnd);
    EXPECT_EQ (reasonsOf (e), (std::vector<std::string> (std::begin (foundationgoldens::measuredReasons),
                                                         std::end (foundationgoldens::measuredReasons))));
    EXPECT_TRUE (sameBytes (encodeFoundationEvidence (e), foundationgoldens::measuredBytes));
}
