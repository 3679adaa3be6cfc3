// The local analysis on WAV files built in code: fallbacks, quality tri-states, warnings,
// the summary, the bar grid under any host context, the measurements and the feature
// formulas.

#include "analysis/LocalAnalysis.h"
#include "analysis/SectionLabels.h"

#include "SectionLayout.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace quellmarks::live;
using quellmarks::live::test::layout;
using quellmarks::live::test::square;
using quellmarks::live::test::tilesBars;
using quellmarks::live::test::WavFixture;

namespace
{
// The fixture rate: at 120 BPM in 4/4 a bar lasts 2 s, so 8000 Hz gives 16000 frames a bar and
// every figure below follows from this pairing.
constexpr double rate = 8000.0; // 120 BPM in 4/4: 16000 frames a bar
// Must stay equal to rate × 2 s; barLevels and the per-bar sample writes index bars by this
// length, while the analysis derives its own from the host context.
constexpr int64_t barFrames = 16000;
// 80000 frames, exactly five bars at 120 BPM; enough whole bars that the short-capture fallback is
// not taken.
constexpr int64_t tenSeconds = 10 * (int64_t) rate;
// Bar levels in 1/32768 of full scale. Sorted they read 2000, 3000, 4000, 8000, 12000, which sets
// the median 4000, the floor 2000, the range 10000 and the energies the tests expect.
const std::vector<int> dynamicBars { 2000, 4000, 12000, 8000, 3000 };

// Both the tempo flag (first field) and the metre flag (third field) are set, so every value
// passed in reaches the bar duration; tests that need a flag cleared build the context by hand.
HostMusicalContext hostAt (double bpm, int32_t numerator = 4, int32_t denominator = 4)
{
    return { true, bpm, true, numerator, denominator };
}

/** Each bar a square wave of its own level on both channels; the last level holds on. */
WavFixture barLevels (const std::vector<int>& levels, int64_t frames)
{
    // Two channels carry the same value, so the mono mix equals either channel. The levels are
    // captured by copy because the generator runs after the argument is gone.
    return WavFixture (rate, 2, frames, [levels] (int64_t t, int) {
        // Frames past the last listed bar keep the last level, so barLevels ({ 200 }, tenSeconds)
        // is one steady level; levels must not be empty, since size() - 1 would wrap.
        const auto bar = std::min ((size_t) (t / barFrames), levels.size() - 1);
        return square (t, levels[bar]);
    });
}

// A 16-bit sample count as a fraction of full scale, the form the analysis reports; e.g. 12000
// gives 0.366211, printed as 0.36621 in the summary.
float level16 (int k)
{
    return (float) k / 32768.0f;
}

/** Every field of a result as bytes, floats by their bit patterns. */
std::string bytesOf (const AnalysisResult& r)
{
    // Builds a byte image of the whole result so two runs can be compared for exact equality,
    // including fields an equality operator might not cover.
    std::string out;
    // Appends the object representation, so floats are compared by bit pattern: two NaNs with the
    // same bits match, and 0.0f and -0.0f do not.
    const auto put = [&out] (const auto& v) { out.append (reinterpret_cast<const char*> (&v), sizeof (v)); };
    // Prefixing the length keeps neighbouring strings from running together, so "ab" + "c" and "a"
    // + "bc" give different bytes.
    const auto putText = [&] (const juce::String& s) { put (s.length()); out += s.toStdString(); };
    // A presence flag plus a value, so an empty optional is distinguishable from one that holds
    // -1.
    const auto putOptional = [&] (const std::optional<float>& v) { put (v.has_value()); put (v.value_or (-1.0f)); };

    for (const auto& s : r.segments)
    {
        putText (s.type);
        put (s.start), put (s.end), put (s.intensity), put (s.cluster);
    }
    for (const auto& f : r.barFeatures)
    {
        put (f.fullness), put (f.activity), put (f.lowPulse), put (f.density), put (f.texture), put (f.confidence);
        put (f.hasAudio);
    }
    // Field order is fixed here; the image is only compared within one process, so the layout need
    // only be consistent with itself.
    put (r.durationSeconds), put (r.totalBars), put (r.usedFallbackStructure), put (r.lowConfidence);
    putText (r.summary), putText (r.warning);
    put (r.qualityVersion), put (r.quiet), put (r.nearFullScalePeak), put (r.lowDynamicRange), put (r.readIncomplete);
    put (r.fallbackReason), put (r.clusterSemantics);
    putOptional (r.peakMono), putOptional (r.medianRms), putOptional (r.robustRange);
    return out;
}

// True when every feature of every bar lies in [0, 1].
bool allFeaturesInUnitRange (const AnalysisResult& r)
{
    // The negated test below also rejects NaN, because every comparison with NaN is false.
    for (const auto& f : r.barFeatures)
        for (const float v : { f.fullness, f.activity, f.lowPulse, f.density, f.texture, f.confidence })
            if (! (v >= 0.0f && v <= 1.0f))
                return false;
    return true;
}
} // namespace

//==============================================================================
TEST (LocalAnalysis, FixturesGiveTheirReasonQualityAndSummary)
{
    // Every sample zero: the analysis should give up on energy (reason 5) rather than divide by a
    // zero range.
    WavFixture silence (rate, 2, tenSeconds, [] (int64_t, int) { return 0; });
    // One level of 200 / 32768 in all five bars: quiet and without dynamics, yet still analysed.
    auto quiet = barLevels ({ 200 }, tenSeconds);
    // Full-scale samples that flip sign every 20 frames, to trigger the near-full-scale peak flag.
    WavFixture clipped (rate, 2, tenSeconds, [] (int64_t t, int) { return (t / 20) % 2 == 0 ? 32767 : -32768; });
    // 72000 frames, 4.5 bars: the grid counts five bars begun, but fewer than five whole bars
    // exist.
    auto nineSeconds = barLevels (dynamicBars, 9 * (int64_t) rate);
    auto tenSecondsDynamic = barLevels (dynamicBars, tenSeconds);
    // A valid WAV header with no frames, which must fail like an unreadable file rather than yield
    // zero bars.
    WavFixture noFrames (rate, 2, 0, [] (int64_t, int) { return 0; });

    // A .wav name over plain text, so opening succeeds but no reader can be made.
    juce::TemporaryFile notAudio (".wav");
    ASSERT_TRUE (notAudio.getFile().replaceWithText ("this is not a RIFF file"));
    // Only its path is used; nothing is ever written to it, so the file does not exist.
    juce::TemporaryFile missing (".wav");
    // An existing path that is a directory, expected to count as a missing file.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    const std::string missingText = "Local analysis fallback: WAV file missing.";
    const std::string readerText = "Local analysis fallback: WAV reader failed.";
    const std::string shortText =
        "Local analysis fallback: capture too short for section detection, using duration-based structure.";
    const std::string noEnergyText = "Local analysis fallback: capture energy too low, using duration-based structure.";
    // With no usable duration the fallback structure is always built for 24 bars, matching the
    // duration of 0.0 in those rows.
    const std::string twentyFourBars = layout (buildDurationStructure (24));
    const std::string fiveOneBarSections = "intro 0-1, build 1-2, drop 2-3, break 3-4, outro 4-5";
    const std::string threeSections = "intro 0-1, drop 1-3, outro 3-5";

    // reason: 1 analysed, 2 missing file, 3 reader failed, 4 too short, 5 energy too low. The four
    // quality bytes are tri-states: 0 when the check never ran, 1 when it ran and did not fire, 2
    // when it fired.
    struct Case
    {
        const char* name;
        juce::File file;
        uint8_t reason;
        int32_t bars;
        double duration;
        std::string sections;
        size_t features;
        uint8_t quiet, nearFull, lowDynamics, readIncomplete;
        bool lowConfidence;
        std::string warning;
        std::string summary;
    };

    // Rows run from the earliest failure (no file) to full analyses, so each fallback reason and
    // each quality flag is shown firing and not firing.
    const std::vector<Case> cases {
        { "empty path", juce::File(), 2, 24, 0.0, twentyFourBars, 0, 0, 0, 0, 0, false, "", missingText },
        { "a directory", folder, 2, 24, 0.0, twentyFourBars, 0, 0, 0, 0, 0, false, "", missingText },
        { "no such file", missing.getFile(), 2, 24, 0.0, twentyFourBars, 0, 0, 0, 0, 0, false, "", missingText },
        { "not a WAV file", notAudio.getFile(), 3, 24, 0.0, twentyFourBars, 0, 0, 0, 0, 0, false, "", readerText },
        { "a WAV file without frames", noFrames.file(), 3, 24, 0.0, twentyFourBars, 0, 0, 0, 0, 0, false, "",
          readerText },
        // ceil (4.5) = 5 bars begun, but five whole bars need 10 s.
        { "9 s at 120 BPM", nineSeconds.file(), 4, 5, 9.0, fiveOneBarSections, 0, 0, 0, 0, 0, false, "", shortText },
        { "digital silence", silence.file(), 5, 5, 10.0, fiveOneBarSections, 5, 2, 1, 0, 1, true,
          "Capture energy is extremely low.", noEnergyText },
        // Bar RMS 2000, 4000, 12000, 8000, 3000 / 32768: energies 0.06, 0.32, 1, 0.66, 0.19.
        { "10 s at 120 BPM", tenSecondsDynamic.file(), 1, 5, 10.0, threeSections, 5, 1, 1, 1, 1, false, "",
          "Local analysis complete: 5 bars, 3 segments, peak RMS 0.36621, peak level 0.366, noise floor 0.06104." },
        // 200 / 32768 = 0.0061035 in every bar: quiet and without dynamics; the quiet warning wins.
        { "a quiet tone", quiet.file(), 1, 5, 10.0, threeSections, 5, 2, 1, 2, 1, true,
          "Quiet capture; using relative energy normalization.",
          "Local analysis complete: 5 bars, 3 segments, peak RMS 0.00610, peak level 0.006, noise floor 0.00610, "
          "warning: Quiet capture; using relative energy normalization.." },
        // +32767 and -32768 in turn: RMS sqrt ((32767^2 + 32768^2) / 2) / 32768 = 0.9999847.
        { "a clipped tone", clipped.file(), 1, 5, 10.0, threeSections, 5, 1, 2, 2, 1, true,
          "Clipped or heavily limited capture; using rank-weighted energy normalization.",
          "Local analysis complete: 5 bars, 3 segments, peak RMS 0.99998, peak level 1.000, noise floor 0.99998, "
          "warning: Clipped or heavily limited capture; using rank-weighted energy normalization.." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Empty sensitivities: the labelling uses its defaults, so the section layouts are those
        // of the defaults.
        const auto r = analyzeLocalAudio (c.file, hostAt (120.0), {});

        EXPECT_EQ (r.fallbackReason, c.reason);
        // Any reason other than 1 means the sections come from the duration-based structure.
        EXPECT_EQ (r.usedFallbackStructure, c.reason != 1);
        EXPECT_EQ (r.totalBars, c.bars);
        EXPECT_EQ (r.durationSeconds, c.duration);
        EXPECT_EQ (layout (r.segments), c.sections);
        EXPECT_TRUE (tilesBars (r.segments, r.totalBars));
        EXPECT_EQ (r.barFeatures.size(), c.features);
        EXPECT_EQ (r.quiet, c.quiet);
        EXPECT_EQ (r.nearFullScalePeak, c.nearFull);
        EXPECT_EQ (r.lowDynamicRange, c.lowDynamics);
        EXPECT_EQ (r.readIncomplete, c.readIncomplete);
        EXPECT_EQ (r.lowConfidence, c.lowConfidence);
        EXPECT_EQ (r.warning.toStdString(), c.warning);
        EXPECT_EQ (r.summary.toStdString(), c.summary);
        // Both version fields are 1 for every row, fallbacks included.
        EXPECT_EQ (r.qualityVersion, 1);
        EXPECT_EQ (r.clusterSemantics, 1);
        // The optional measures exist exactly when their check ran: peakMono with the quiet check,
        // medianRms and robustRange with the dynamics check.
        EXPECT_EQ (r.peakMono.has_value(), c.quiet != 0);
        EXPECT_EQ (r.medianRms.has_value(), c.lowDynamics != 0);
        EXPECT_EQ (r.robustRange.has_value(), c.lowDynamics != 0);
        EXPECT_TRUE (allFeaturesInUnitRange (r));
    }

    // With the dynamic bars: peak = loudest bar 12000, median = middle of the sorted five 4000,
    // range = 12000 - 2000 floor = 10000.
    const auto r = analyzeLocalAudio (tenSecondsDynamic.file(), hostAt (120.0), {});
    EXPECT_EQ (r.peakMono, level16 (12000));
    EXPECT_EQ (r.medianRms, level16 (4000));
    EXPECT_EQ (r.robustRange, level16 (10000));

    // Digital silence still measures a peak of zero (not an empty optional), and no bar counts as
    // having audio.
    const auto silent = analyzeLocalAudio (silence.file(), hostAt (120.0), {});
    EXPECT_EQ (silent.peakMono, 0.0f);
    for (const auto& f : silent.barFeatures)
    {
        EXPECT_EQ (f.fullness, 0.0f);
        EXPECT_FALSE (f.hasAudio);
    }
}

// Energy is 0.7 × (rms - floor) / range + 0.3 × rank share, where a bar's share is the count of
// bars at or below it over the bar count.
TEST (LocalAnalysis, BarEnergyBlendsLevelAndRank)
{
    // Equal bars share a rank; the loudest bar's share is exactly 1.
    const std::vector<float> rms { 0.1f, 0.1f, 0.3f };
    // The series is already ascending, so it doubles as its own sorted copy; range is 0.3 - 0.1.
    const auto e = detail::barEnergies (rms, rms, 0.1f, 0.3f - 0.1f);
    EXPECT_EQ (e[0], e[1]);
    // Both 0.1 bars sit at the floor, so only the rank part remains: 0.3 × 2/3 = 0.2, since two of
    // three bars are ≤ 0.1.
    EXPECT_FLOAT_EQ (e[0], 0.3f * 2.0f / 3.0f);
    // Level part 1 and rank share 3/3 give 0.7 + 0.3; the test demands exactly 1, not merely
    // close.
    EXPECT_EQ (e[2], 1.0f);

    // The 10 s fixture: floor 2000, range 10000 (in 1/32768), ranks 1, 3, 5, 4, 2 of 5.
    std::vector<float> bars;
    for (const int k : dynamicBars)
        bars.push_back (level16 (k));
    auto sorted = bars;
    std::sort (sorted.begin(), sorted.end());
    // Worked, bar 1: 0.7 × (4000 - 2000) / 10000 + 0.3 × 3/5 = 0.14 + 0.18 = 0.32; bar 3: 0.42 +
    // 0.24 = 0.66.
    const auto energy = detail::barEnergies (bars, sorted, level16 (2000), level16 (10000));
    const std::vector<float> expected { 0.06f, 0.32f, 1.0f, 0.66f, 0.19f };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (energy[i], expected[i], 1e-6f) << i;
}

// The mono mix is the mean of channels 0 and 1; any further channel is never read.
TEST (LocalAnalysis, ChannelsAreAveragedOverTheFirstTwo)
{
    struct Case
    {
        const char* name;
        std::vector<int> levels; // per channel
        std::optional<float> peak;
        uint8_t reason;
    };

    // Stereo 2000 and 1000 average to 1500; a loud third channel leaves that unchanged; 2000
    // against -2000 mixes to zero and falls back like digital silence (reason 5).
    for (const auto& c : { Case { "mono", { 2000 }, level16 (2000), 1 },
                           Case { "stereo", { 2000, 1000 }, level16 (1500), 1 },
                           Case { "a third channel is ignored", { 2000, 1000, 30000 }, level16 (1500), 1 },
                           Case { "opposite channels cancel", { 2000, -2000 }, 0.0f, 5 } })
    {
        SCOPED_TRACE (c.name);
        const auto levels = c.levels;
        // levels is copied into the generator, which picks each channel's level by its index; the
        // file gets as many channels as levels.
        WavFixture wav (rate, (int) levels.size(), tenSeconds, [levels] (int64_t t, int ch) {
            return square (t, levels[(size_t) ch]);
        });
        const auto r = analyzeLocalAudio (wav.file(), hostAt (120.0), {});
        EXPECT_EQ (r.peakMono, c.peak);
        EXPECT_EQ (r.fallbackReason, c.reason);
    }
}

// A 32-bit float file is the only way to store NaN and infinity; the result must stay finite and
// still be analysed (reason 1).
TEST (LocalAnalysis, NonFiniteSamplesOfAFloatFileCountAsSilence)
{
    juce::TemporaryFile temp (".wav");
    {
        // The writer lives only in this block, so it is destroyed and the file finished before the
        // analysis opens it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (temp.getFile()), rate, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> audio (1, (int) tenSeconds);
        for (int t = 0; t < audio.getNumSamples(); ++t)
            audio.setSample (0, t, (float) square (t, 3000) / 32768.0f);
        for (int bar = 0; bar < 5; ++bar) // the same in every bar, so the bars stay equal
        {
            // One NaN and one -infinity at the same offsets in each bar, so every bar is measured
            // alike and no bar stands out.
            audio.setSample (0, bar * (int) barFrames + 100, std::numeric_limits<float>::quiet_NaN());
            audio.setSample (0, bar * (int) barFrames + 200, -std::numeric_limits<float>::infinity());
        }
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    const auto r = analyzeLocalAudio (temp.getFile(), hostAt (120.0), {});
    EXPECT_EQ (r.fallbackReason, 1);
    // The peak is still exactly the tone's level, and the summary carries the low-dynamics warning
    // because all five bars measure the same.
    EXPECT_EQ (r.peakMono, level16 (3000));
    ASSERT_TRUE (r.medianRms.has_value() && r.robustRange.has_value());
    EXPECT_TRUE (std::isfinite (*r.medianRms) && std::isfinite (*r.robustRange));
    EXPECT_TRUE (allFeaturesInUnitRange (r));
    EXPECT_EQ (r.summary.toStdString(),
               "Local analysis complete: 5 bars, 3 segments, peak RMS 0.09155, peak level 0.092, noise floor 0.09155, "
               "warning: Low internal dynamics; using conservative section confidence..");
}

// Bar length = numerator × (4 / denominator) beats at 60 / bpm s each; a missing or unusable tempo
// falls back to 128 BPM, and an unusable metre part to 4 / 4.
TEST (LocalAnalysis, BarDurationFromTheHostContext)
{
    struct Case
    {
        const char* name;
        HostMusicalContext host;
        double seconds;
    };

    // 128 BPM in 4/4: 4 × 60 / 128 = 1.875 s. 6/8 at 120: 6 × 0.5 × 0.5 = 1.5 s. A negative
    // denominator with numerator 3 keeps the 3 and uses quarters: 3 × 0.5 = 1.5 s.
    for (const auto& c : { Case { "nothing known: 128 BPM in 4/4", {}, 1.875 },
                           Case { "120 BPM in 4/4", hostAt (120.0), 2.0 },
                           Case { "6/8 at 120 BPM", hostAt (120.0, 6, 8), 1.5 },
                           Case { "zero tempo", hostAt (0.0), 1.875 },
                           Case { "tempo without its flag", { false, 120.0, true, 4, 4 }, 1.875 },
                           Case { "zero numerator", hostAt (120.0, 0, 4), 2.0 },
                           Case { "negative denominator", hostAt (120.0, 3, -1), 1.5 },
                           Case { "metre without its flag", { true, 120.0, false, 3, 8 }, 2.0 } })
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (barDurationSeconds (c.host), c.seconds);
    }
}

// Hostile contexts must still give a bar count within the grid cap, segments that tile the bars,
// finite measures and a summary with no NaN or infinity text.
TEST (LocalAnalysis, AnyHostContextGivesABoundedGridOfWholeFrames)
{
    auto tenSecondFile = barLevels (dynamicBars, tenSeconds);
    auto oneSecondFile = barLevels ({ 6000 }, (int64_t) rate);
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr int32_t intMax = std::numeric_limits<int32_t>::max();
    // The cap on grid bars; several rows below expect exactly this many.
    constexpr int32_t maxBars = detail::maxGridBars;

    struct Case
    {
        const char* name;
        const WavFixture& wav;
        HostMusicalContext host;
        int32_t bars;
        int64_t audibleBars;
    };

    // Worked rows: 1.2e7 BPM gives 240 / 1.2e7 = 2e-5 s bars, 50000 over one second, each rounded
    // up to one frame, so only the 8000 bars that start inside the file have audio. NaN or
    // -infinite tempo falls back to 128 BPM: 10 / 1.875 = 5.33, so 6 bars.
    for (const auto& c : {
             // One-frame bars from the first frame on, as many as the grid may hold.
             Case { "infinite tempo: zero-length bars", tenSecondFile, hostAt (inf), maxBars, maxBars },
             Case { "huge tempo", tenSecondFile, hostAt (1e300), maxBars, maxBars },
             Case { "bars of a hundredth of a frame, too many", tenSecondFile, hostAt (2.4e7), maxBars, maxBars },
             Case { "denominator at the int limit", tenSecondFile, hostAt (120.0, 4, intMax), maxBars, maxBars },
             // 2e-5 s bars: 50000 of them over one second, each one frame, 8000 inside the file.
             Case { "bars shorter than a frame", oneSecondFile, hostAt (1.2e7), 50000, 8000 },
             Case { "tempo so small that a bar is infinite", tenSecondFile, hostAt (5e-324), 1, 0 },
             Case { "numerator at the int limit", tenSecondFile, hostAt (120.0, intMax, 4), 1, 0 },
             Case { "NaN tempo: 128 BPM", tenSecondFile, hostAt (std::nan ("")), 6, 6 },
             Case { "negative infinite tempo: 128 BPM", tenSecondFile, hostAt (-inf), 6, 6 },
         })
    {
        SCOPED_TRACE (c.name);
        const auto r = analyzeLocalAudio (c.wav.file(), c.host, {});
        EXPECT_EQ (r.totalBars, c.bars);
        EXPECT_TRUE (tilesBars (r.segments, r.totalBars));
        // Features are either absent (a fallback that measured nothing) or exactly one per bar.
        EXPECT_TRUE (r.barFeatures.empty() || r.barFeatures.size() == (size_t) r.totalBars);
        EXPECT_EQ (std::count_if (r.barFeatures.begin(), r.barFeatures.end(), [] (auto& f) { return f.hasAudio; }),
                   c.audibleBars);
        EXPECT_TRUE (allFeaturesInUnitRange (r));
        // Each measure that is present must be finite even when the bar length is degenerate.
        for (const auto& measure : { r.peakMono, r.medianRms, r.robustRange })
            EXPECT_TRUE (! measure.has_value() || std::isfinite (*measure));
        EXPECT_FALSE (r.summary.containsIgnoreCase ("nan") || r.summary.containsIgnoreCase ("inf"));
    }
}

// The bar count comes from the exact bar length while each bar's frames come from the rounded one,
// which is how a sixth, empty bar arises.
TEST (LocalAnalysis, PartialAndEmptyFinalBars)
{
    // 1919 BPM at 8000 Hz: 1000.52 frames a bar, rounded up to 1001. 5003 frames span
    // 5.0004 bars, so six bars: bar 4 holds 999 frames and bar 5 starts past the end.
    WavFixture wav (rate, 2, 5003, [] (int64_t t, int) { return square (t, 8000); });
    // 240 / 1919 s × 8000 Hz = 1000.52 frames a bar.
    const auto r = analyzeLocalAudio (wav.file(), hostAt (1919.0), {});

    ASSERT_EQ (r.fallbackReason, 1);
    ASSERT_EQ (r.totalBars, 6);
    ASSERT_EQ (r.barFeatures.size(), 6u);

    const auto& full = r.barFeatures[0];
    const auto& partial = r.barFeatures[4];
    const auto& empty = r.barFeatures[5];

    EXPECT_TRUE (partial.hasAudio);
    // Fullness scales with coverage: bar 4 has 999 of its 1001 frames, so 999 / 1001 of a whole
    // bar's fullness.
    EXPECT_FLOAT_EQ (partial.fullness, full.fullness * 999.0f / 1001.0f);
    EXPECT_LT (partial.confidence, full.confidence);

    EXPECT_FALSE (empty.hasAudio);
    EXPECT_EQ (empty.fullness, 0.0f);
    EXPECT_EQ (empty.activity, 0.0f);
    EXPECT_EQ (empty.lowPulse, 0.0f);
    // No coverage, unvoiced, measured, low confidence (no dynamics): 0.14 + 0.02.
    EXPECT_FLOAT_EQ (empty.confidence, 0.16f);
}

// The predicate is asked once on entry and once before each bar; when it returns true the analysis
// throws WorkCancelled.
TEST (LocalAnalysis, CancellationAtEntryAndBeforeEachBar)
{
    auto wav = barLevels (dynamicBars, tenSeconds);

    // cancelAt 1 with an empty path shows the entry check comes before the missing-file fallback;
    // cancelAt 4 stops before the third bar, after exactly four calls.
    for (const int cancelAt : { 1, 4 })
    {
        SCOPED_TRACE (cancelAt);
        int calls = 0;
        const quellmarks::CancellationPredicate cancel = [&] { return ++calls == cancelAt; };
        EXPECT_THROW (analyzeLocalAudio (cancelAt == 1 ? juce::File() : wav.file(), hostAt (120.0), {}, cancel),
                      quellmarks::WorkCancelled);
        EXPECT_EQ (calls, cancelAt);
    }

    int calls = 0;
    // A predicate that never fires, to count calls: one on entry plus one per bar.
    const auto r = analyzeLocalAudio (wav.file(), hostAt (120.0), {}, [&] { return ++calls < 0; });
    EXPECT_EQ (calls, 1 + r.totalBars);
}

// A deterministic 24-bit signal with varied bars; two runs must agree bit for bit, and the
// sensitivities must move only the sections.
TEST (LocalAnalysis, RunsAreIdenticalToTheBit)
{
    // Twelve bars of noise under a rising and falling envelope over a low tone, 24-bit.
    uint32_t state = 12345;
    std::vector<int> samples;
    // Twelve bars at 16000 frames; samples are generated interleaved, two per frame.
    const int64_t frames = 12 * barFrames;
    for (int64_t t = 0; t < frames * 2; ++t)
    {
        // The state advances once per sample, so the two channels get different noise.
        state = state * 1664525u + 1013904223u;
        // t / 2 is the frame index; the swell sin (bar / 11 × π) is near zero at bars 0 and 11 and
        // highest mid-way.
        const auto bar = (double) (t / 2 / barFrames);
        const double swell = std::sin (bar / 11.0 * 3.14159);
        // Uniform noise in [-0.5, 0.5) with an amplitude from 0.05 to 0.55 following the swell.
        const double noise = ((double) (state >> 8) / 16777216.0 - 0.5) * (0.05 + 0.5 * swell * swell);
        const double tone = 0.2 * std::sin ((double) (t / 2) * 2.0 * 3.14159 * 55.0 / rate);
        // Peak magnitude at most (0.275 + 0.2) × 4e6 = 1.9e6, inside the 24-bit limit of 8388607.
        samples.push_back ((int) std::lround ((noise + tone) * 4000000.0));
    }
    // Samples are read back interleaved, index t × 2 + channel; the final 24 selects 24-bit
    // samples.
    WavFixture wav (rate, 2, frames, [&samples] (int64_t t, int c) { return samples[(size_t) (t * 2 + c)]; }, 24);

    const auto first = analyzeLocalAudio (wav.file(), hostAt (120.0), {});
    const auto second = analyzeLocalAudio (wav.file(), hostAt (120.0), {});
    ASSERT_EQ (first.fallbackReason, 1);
    EXPECT_EQ (bytesOf (first), bytesOf (second));

    // The sensitivities reach the labelling only.
    const auto steered = analyzeLocalAudio (wav.file(), hostAt (120.0), { 10.0f, 10.0f, 10.0f });
    // Same features with sensitivities of 10 but a different layout: the sensitivities reach the
    // labelling only.
    EXPECT_EQ (steered.barFeatures, first.barFeatures);
    EXPECT_NE (layout (steered.segments), layout (first.segments));
}

//==============================================================================
namespace
{
/** A float source of known samples; the read of any frame in [failFrom, failTo) fails. */
class GeneratedReader : public juce::AudioFormatReader
{
public:
    // No input stream is given; every read is served by the generator function instead.
    GeneratedReader (double sampleRateHz,
                     int channels,
                     int64_t frames,
                     std::function<float (int64_t, int)> f,
                     int64_t failFrom = 0,
                     int64_t failTo = 0)
        : juce::AudioFormatReader (nullptr, "generated"),
          sample (std::move (f)),
          badFrom (failFrom),
          badTo (failTo)
    {
        sampleRate = sampleRateHz;
        numChannels = (unsigned int) channels;
        lengthInSamples = frames;
        bitsPerSample = 32;
        // A float source, so readSamples stores float bit patterns in the int buffers, as JUCE
        // float readers do.
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int num) override
    {
        // Fails any read whose span [start, start + num) overlaps [badFrom, badTo); the default
        // empty range 0-0 never overlaps a read starting at or after 0.
        if (start < badTo && start + num > badFrom)
            return false;

        // Null destinations are skipped, so callers may ask for fewer channels than the buffer
        // array holds.
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < num; ++i)
                {
                    // Frames past the length read as zero, as a file reader pads past its end.
                    const float v = start + i < lengthInSamples ? sample (start + i, c) : 0.0f;
                    std::memcpy (dest[c] + offset + i, &v, sizeof (v));
                }
        return true;
    }

private:
    std::function<float (int64_t, int)> sample;
    int64_t badFrom, badTo;
};

// Alternates +level and -level every 20 frames, so its RMS and its mean magnitude both equal level
// exactly.
float signedSquare (int64_t t, float level)
{
    return (t / 20) % 2 == 0 ? level : -level;
}
} // namespace

// The window boundary steps (63 × 128 and 200 × 529) make each bar hold whole windows at one
// level, so the flux is a single clean jump.
TEST (BarMeasurement, LevelRmsPeakAndOnlyRisingWindows)
{
    // The level steps on a window boundary, up in bar 0 and down in bar 1; the right
    // channel carries half the left. 8000 Hz has 128-frame windows, 44100 Hz 529-frame
    // ones, and its 200000-frame bar is read in several slices that split windows.
    struct Case
    {
        double rate;
        int64_t bar, step;
    };

    for (const auto& c : { Case { 8000.0, 16000, 63 * 128 }, Case { 44100.0, 200000, 200 * 529 } })
    {
        SCOPED_TRACE (c.rate);
        const float a = 0.1f, b = 0.3f;
        GeneratedReader reader (c.rate, 2, 2 * c.bar, [=] (int64_t t, int ch) {
            // In bar 0 the late part is loud (a rise); in bar 1 the early part is loud and the
            // late part quiet (a fall), so bar 1 starts at the level bar 0 ended on.
            const bool late = t % c.bar >= c.step;
            const bool rising = t < c.bar;
            const float level = late == rising ? b : a;
            return signedSquare (t, ch == 0 ? level : level * 0.5f);
        });

        const auto run = detail::measureBars (reader, 2, c.bar, {});
        ASSERT_EQ (run.series.barRms.size(), 2u);
        EXPECT_FALSE (run.readFailed);

        // The mono mix is three quarters of the left.
        const double low = 0.75 * a, high = 0.75 * b;
        // RMS over the bar weighted by frame counts: step frames at the early level, the rest at
        // the late one.
        const auto rmsOf = [&] (double early, double late) {
            return (float) std::sqrt ((c.step * early * early + (c.bar - c.step) * late * late) / c.bar);
        };
        EXPECT_FLOAT_EQ (run.series.barRms[0], rmsOf (low, high));
        EXPECT_FLOAT_EQ (run.series.barRms[1], rmsOf (high, low));
        // Bar 0 rises once from 0.075 to 0.225, so its flux is exactly the step.
        EXPECT_FLOAT_EQ (run.series.absFlux[0], (float) (high - low));
        EXPECT_EQ (run.series.absFlux[1], 0.0f); // a falling level adds nothing
        EXPECT_EQ (run.series.frameCount, (std::vector<int32_t> { (int32_t) c.bar, (int32_t) c.bar }));
        // The peak is the louder mono level, 0.75 × 0.3.
        EXPECT_FLOAT_EQ (run.peak, (float) high);
    }
}

TEST (BarMeasurement, WindowsAreCutFromTheBarStartOnly)
{
    // 44100 Hz: 529-frame windows. A 60-frame spike over the boundary of windows 123 and
    // 124 (frame 65596) lifts both equally, so the level rises once by 30 / 529 of the
    // spike. Long bars are read in parts; the windows must not restart at a part.
    const float a = 0.1f, b = 0.5f;
    GeneratedReader reader (44100.0, 1, 200000, [=] (int64_t t, int) {
        // Frames 65566 to 65625, 30 on each side of frame 65596 = 124 × 529.
        return signedSquare (t, t >= 65566 && t < 65626 ? b : a);
    });
    const auto m = detail::measureBars (reader, 1, 200000, {}).series;
    // Each window has 30 of its 529 frames at b instead of a, so the level rises by 30 × 0.4 / 529
    // ≈ 0.0227 once and then stays; windows restarted at a read part would split the spike
    // differently and give another value.
    EXPECT_FLOAT_EQ (m.absFlux[0], (float) (30.0 * ((double) b - (double) a) / 529.0));
}

TEST (BarMeasurement, LowPassSeparatesLowFromHigh)
{
    // A held level for a bar, then a signal that flips at every frame (4000 Hz).
    GeneratedReader reader (rate, 1, 2 * barFrames, [] (int64_t t, int) {
        // Bar 0 is a constant 0.5 that passes the low-pass; bar 1 alternates every frame, 4000 Hz,
        // the Nyquist rate at 8000 Hz, which the low-pass removes.
        return t < barFrames ? 0.5f : (t % 2 == 0 ? 0.5f : -0.5f);
    });
    const auto m = detail::measureBars (reader, 2, barFrames, {}).series;

    EXPECT_NEAR (m.lowRms[0], 0.5f, 0.01f);
    EXPECT_LT (m.brightness[0], 0.1f);
    EXPECT_LT (m.lowRms[1], 0.05f);
    EXPECT_GT (m.brightness[1], 0.9f);
}

// Four bars over a three-bar file: bar 3 is past the end and reads nothing, without counting as a
// failure.
TEST (BarMeasurement, AFailedReadZeroesItsBarOnly)
{
    // Bar 1 is the loudest and fails late in its read, after most of it has been seen.
    constexpr int64_t longBar = 150000;
    GeneratedReader reader (
        rate, 2, 3 * longBar,
        [] (int64_t t, int) { return signedSquare (t, t / longBar == 1 ? 0.5f : 0.25f); },
        longBar + 140000, longBar + 140001);
    const auto run = detail::measureBars (reader, 4, longBar, {});

    EXPECT_TRUE (run.readFailed);
    // The failing bar is zeroed as a whole, frame count included, though most of it was read; the
    // bars around it keep their measures.
    EXPECT_EQ (run.series.frameCount, (std::vector<int32_t> { 150000, 0, 150000, 0 }));
    EXPECT_EQ (run.series.barRms, (std::vector<float> { 0.25f, 0.0f, 0.25f, 0.0f }));
    EXPECT_EQ (run.series.brightness[1], 0.0f);
    // The peak ignores what bar 1 read before it failed: 0.25, not 0.5.
    EXPECT_EQ (run.peak, 0.25f);
}

TEST (BarFeatureFormulas, PercentilesAndNormalisation)
{
    // An empty series gives 0 rather than reading out of range.
    EXPECT_EQ (sortedPercentile ({}, 0.5f), 0.0f);
    const std::vector<float> five { 1, 2, 3, 4, 5 };
    // The index is roundf (p × (n - 1)): 0.1 × 4 = 0.4 → 0, 0.5 × 4 = 2, 0.95 × 4 = 3.8 → 4.
    EXPECT_EQ (sortedPercentile (five, 0.1f), 1.0f);
    EXPECT_EQ (sortedPercentile (five, 0.5f), 3.0f);
    EXPECT_EQ (sortedPercentile (five, 0.95f), 5.0f);
    const std::vector<float> eleven { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    EXPECT_EQ (sortedPercentile (eleven, 0.05f), 1.0f); // roundf (0.5): halves away from zero
    // A fraction above 1 is held to the last element.
    EXPECT_EQ (sortedPercentile (eleven, 1.5f), 10.0f);

    struct Case
    {
        std::vector<float> series;
        float floor;
        std::vector<float> expected;
    };

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The floor maps to 0 and values below it are held at 0; the largest finite value maps to 1,
    // e.g. floor 1.5 and maximum 4 put 3 at 1.5 / 2.5 = 0.6. NaN and infinities give 0, and two
    // equal values give 0, not 1.
    for (const auto& c : { Case { { 0, 1, 2, 3, 4 }, 0.0f, { 0, 0.25f, 0.5f, 0.75f, 1 } },
                           Case { { 0, 1, 2, 3, 4 }, 1.5f, { 0, 0, 0.2f, 0.6f, 1 } },
                           Case { { nan, -3, inf, 4, 4 }, 0.0f, { 0, 0, 0, 1, 1 } },
                           Case { { 2, 2 }, 0.0f, { 0, 0 } } })
    {
        const auto out = normalizeFeatureSeries (c.series, c.floor);
        ASSERT_EQ (out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR (out[i], c.expected[i], 1e-6f) << i;
    }

    // At or above the reference the level is held at 1; zero and NaN give 0.
    EXPECT_EQ (relativeLevel (0.18f, 0.18f), 1.0f);
    EXPECT_EQ (relativeLevel (1.0f, 0.18f), 1.0f);
    EXPECT_EQ (relativeLevel (0.0f, 0.18f), 0.0f);
    EXPECT_EQ (relativeLevel (nan, 0.18f), 0.0f);
    // With reference 0.18 (about -14.89 dBFS) the span of 57.10545 dB reaches down to the -72 dB
    // of the next line, so 20 dB below the reference gives 37.10545 / 57.10545 ≈ 0.6498.
    EXPECT_NEAR (relativeLevel (0.018f, 0.18f), 37.10545f / 57.10545f, 1e-5f); // 20 dB below the reference
    EXPECT_NEAR (relativeLevel (0.000251f, 0.18f), 0.0f, 1e-4f);               // -72 dB
}

TEST (BarFeatureFormulas, FeaturesOfSilentLoudHalfAndEmptyBars)
{
    // Silent but whole, loud and whole, loud over half the bar, and past the end.
    BarMeasurements m;
    // Bar 1 sits at the feature references (0.18 full, 0.08 low), so each of its features is 1.
    m.barRms = { 0, 0.18f, 0.18f, 0 };
    m.lowRms = { 0, 0.08f, 0.08f, 0 };
    m.absFlux = { 0, 2, 2, 0 };
    m.envelopeFlux = { 0, 1, 1, 0 };
    m.brightness = { 0, 0.5f, 0.5f, 0 };
    // Nominal bar length 1000: bar 2 covers half of it and bar 3 none.
    m.frameCount = { 1000, 1000, 500, 0 };

    struct Row
    {
        float fullness, activity, lowPulse, density, texture, confidence;
        bool hasAudio;
    };

    // Even a silent bar gets confidence 0.72 for being fully measured; no coverage gives 0.26.
    const std::vector<Row> measured { { 0, 0, 0, 0, 0, 0.72f, false },
                                      { 1, 1, 1, 1, 1, 1, true },
                                      { 0.5f, 0.44f, 0.5f, 0.4796f, 0.7468f, 0.77f, true },
                                      { 0, 0, 0, 0, 0, 0.26f, false } };

    // ASSERT_EQ inside the lambda returns from the lambda only, so the test goes on to the next
    // check.
    const auto check = [] (const std::vector<BarFeatures>& features, const std::vector<Row>& rows) {
        ASSERT_EQ (features.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_NEAR (features[i].fullness, rows[i].fullness, 1e-6f);
            EXPECT_NEAR (features[i].activity, rows[i].activity, 1e-6f);
            EXPECT_NEAR (features[i].lowPulse, rows[i].lowPulse, 1e-6f);
            EXPECT_NEAR (features[i].density, rows[i].density, 1e-6f);
            EXPECT_NEAR (features[i].texture, rows[i].texture, 1e-6f);
            EXPECT_NEAR (features[i].confidence, rows[i].confidence, 1e-6f);
            EXPECT_EQ (features[i].hasAudio, rows[i].hasAudio);
        }
    };

    check (computeBarFeatures (m, 1000, false, false), measured);

    // A fallback drops 0.14 and low confidence trades 0.12 for 0.02.
    auto fallback = measured;
    for (auto& row : fallback)
        row.confidence -= 0.24f;
    // Fallback and low confidence together lower every bar's confidence by 0.14 + 0.10 = 0.24.
    check (computeBarFeatures (m, 1000, true, true), fallback);

    // Without a nominal bar length any read frame counts as full coverage.
    const auto unknownLength = computeBarFeatures (m, 0, false, false);
    // With a nominal length of 0, the half-read bar counts as fully covered and matches bar 1
    // exactly.
    EXPECT_EQ (unknownLength[2], unknownLength[1]);
    EXPECT_EQ (unknownLength[3].fullness, 0.0f);

    // No measurements give no features.
    EXPECT_TRUE (computeBarFeatures ({}, 1000, false, false).empty());
    m.frameCount.pop_back();
    // Series of different lengths (frame counts one short) are rejected with std::logic_error
    // rather than read past the end.
    EXPECT_THROW (computeBarFeatures (m, 1000, false, false), std::logic_error);
}
