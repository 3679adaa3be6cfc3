#pragma once

// The tiny capture of the track-model tests: six seconds of mono silence at 1000 Hz and
// 120 BPM, a hand-built plan of three bars in two sections, and an analysis result whose
// one feature row matches bar 0. Every plan value is a short binary fraction, so that the
// expected canonical bytes can be written out by hand.

#include "analysis/Fingerprints.h"
#include "analysis/TrackModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quellmarks::live::test
{

inline CapturePcm silentPcm (uint64_t frames, uint32_t sampleRate, uint16_t channels = 1)
{
    CapturePcm pcm;
    pcm.sampleRate = sampleRate;
    pcm.sourceBits = 16;
    pcm.channels = channels;
    pcm.frames = frames;
    pcm.samples.assign (frames * channels, 0);
    pcm.dataHash = fingerprintPcm (sampleRate, channels, pcm.samples);
    return pcm;
}

inline BarContext tinyBar (int32_t bar, const char* type, float intensity, float fullness, float lowPulse)
{
    BarContext x;
    x.bar = bar;
    x.type = type;
    x.intensity = intensity;
    x.fullness = fullness;
    x.activity = 0.5f;
    x.lowPulse = lowPulse;
    x.density = 0.25f;
    x.texture = 0.0f;
    x.confidence = { 0.75f, 0.5f, 0.5f, 0.25f };
    return x;
}

inline BarDescriptor tinyDescriptor (int32_t bar, float fullness, float margin)
{
    return { bar, 0.5f, 0.25f, 0.75f, 0.125f, 0.0f, 1.0f, 0.5f, fullness, margin, 0.5f };
}

inline BarContextPlan tinyPlan()
{
    BarContextPlan p;
    p.durationSeconds = 6.0;
    p.totalBars = 3;
    p.hostContext = { true, 120.0, true, 4, 4 };
    p.confidence = { 0.75f, 0.5f, 0.5f, 0.25f };
    p.fullnessStats = { 0.25f, 0.75f, 0.5f };
    p.activityStats = { 0.5f, 0.5f, 0.5f };
    p.lowPulseStats = { 0.0f, 1.0f, 0.5f };
    p.densityStats = { 0.25f, 0.25f, 0.25f };
    p.textureStats = { 0.0f, 0.0f, 0.0f };
    p.analysisConfidenceStats = { 0.75f, 0.75f, 0.75f };

    auto& s = p.descriptorSummary;
    s.driveStats = { 0.25f, 0.75f, 0.5f };
    s.driveMarginStats = { -0.25f, 0.25f, 0.0f };
    s.reliabilityStats = { 0.5f, 0.5f, 0.5f };
    s.pushBars = { 2 };
    s.holdBars = { 0 };
    s.restraintBars = { 1, 0, 2 };
    s.accentBars = { 2 };
    s.leastReliableBars = { 0, 1, 2 };

    p.sections = { { "verse", 0, 2, 0.5f, 0.5f }, { "drop", 2, 3, 1.0f, 0.5f } };

    p.bars = { tinyBar (0, "verse", 0.5f, 0.25f, 0.0f), tinyBar (1, "verse", 0.5f, 0.5f, 0.5f),
               tinyBar (2, "drop", 1.0f, 0.75f, 1.0f) };
    p.bars[0].barsRemaining = 1;
    p.bars[0].transitionStrength = 0.25f;
    p.bars[0].sectionSignature = 0x11223344u;
    p.bars[0].sectionNovelty = 1.0f;
    p.bars[1].progress = 1.0f;
    p.bars[1].phrasePosition = 0.5f;
    p.bars[1].transitionStrength = 0.25f;
    p.bars[1].sectionSignature = 0x11223344u;
    p.bars[1].sectionNovelty = 0.75f;
    p.bars[2].progress = 1.0f;
    p.bars[2].transitionStrength = 0.5f;
    p.bars[2].sectionSignature = 0x55667788u;
    p.bars[2].sectionNovelty = 1.0f;

    p.descriptors = { tinyDescriptor (0, 0.25f, 0.25f), tinyDescriptor (1, 0.5f, 0.0f),
                      tinyDescriptor (2, 0.75f, -0.25f) };
    return p;
}

inline AnalysisResult tinyAnalysis()
{
    AnalysisResult a;
    a.durationSeconds = 6.0;
    a.totalBars = 3;
    a.segments = { { "Verse", 0, 2, 0.5f, 0 }, { "Chorus", 2, 3, 1.0f, 1 } };
    a.barFeatures = { { 0.25f, 0.5f, 0.0f, 0.25f, 0.0f, 0.75f, true } };
    a.qualityVersion = 1;
    a.quiet = 1;
    a.nearFullScalePeak = 1;
    a.lowDynamicRange = 2;
    a.readIncomplete = 1;
    a.fallbackReason = 1;
    a.peakMono = 0.5f;
    a.robustRange = 0.25f;
    a.clusterSemantics = 1;
    return a;
}

/** The host's block at the first stored sample, one quarter note into its bar. */
inline TimingObservation tinyTiming()
{
    TimingObservation t;
    t.hasTempo = true;
    t.tempo = 120.0;
    t.hasTimeSignature = true;
    t.observationPolicy = 3;
    t.firstSamplePpq = 1'000'000;
    t.lastBarStartPpq = 0;
    return t;
}

/** Every input of one buildTrackModel call, to be varied by a test. */
struct TrackModelInputs
{
    BarContextPlan plan = tinyPlan();
    TimingObservation timing = tinyTiming();
    CapturePcm pcm = silentPcm (6000, 1000);
    TrackModelParameters parameters { 1, { 0.0f, 2.5f, 5.0f, 7.5f, 10.0f, 5.0f }, {}, 1, 3, 1, 1 };
    std::optional<AnalysisResult> analysis = tinyAnalysis();

    TrackModel build() const
    {
        return buildTrackModel (plan, timing, pcm, parameters, analysis ? &*analysis : nullptr);
    }
};

/** Hex byte pairs, spaces ignored; an item in single quotes stands for its ASCII bytes. */
inline CanonicalBytes bytesOf (const std::vector<std::string>& items)
{
    CanonicalBytes bytes;

    for (const auto& item : items)
    {
        if (! item.empty() && item.front() == '\'')
        {
            bytes.insert (bytes.end(), item.begin() + 1, item.end() - 1);
            continue;
        }

        std::string digits;
        for (const auto c : item)
            if (c != ' ')
                digits += c;

        for (size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes.push_back ((uint8_t) std::stoul (digits.substr (i, 2), nullptr, 16));
    }

    return bytes;
}

} // namespace quellmarks::live::test
