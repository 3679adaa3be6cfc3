/*
 * Builds the fixed plan that the key goldens hash: a request with fixed identities, controls and
 * policies, eight sections that each get one phrase and one orchestration row, sixteen host bars
 * cut against the grid phase, analysis metadata with its fingerprint, and foundation evidence with
 * continuity windows. Sections and phrases come first because each bar looks up the phrase holding
 * its coverage start. The metadata fingerprint is stored in the request only after every metadata
 * field is set; a later change to the metadata does not update it.
 */
#pragma once

#include "performance/plan/HostGrid.h"
#include "performance/plan/SongPlan.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quellmarks::live::test
{

/** The fixture plan of tests/performance/plan/golden/make_plan_key_goldens.py: sixteen host
    bars on a grid whose lines lie 1,000,000 before every multiple of 4,000,000, eight
    sections that line up with the two-bar cells, quiet-evidence orchestration and
    continuity windows at the edges of every groove-hold rule. Not keyed. */
inline SongPlan keysFixturePlan()
{
    constexpr int64_t m = 1'000'000;
    constexpr int64_t end = 62'500'000;
    constexpr int64_t phase = 1'000'000;

    SongPlan plan;
    auto& r = plan.request;
    r.audio = 0x0123456789abcdefull;
    r.analysis = 0x1122334455667788ull;
    r.boundaries = {16'000'000, 32'000'000};
    r.captureDuration = end;
    r.analysisDuration = end;
    r.startPpq = 1'000'000;
    r.known = 1;
    r.positionSource = 0;
    r.tempoSource = 0;
    r.confidence = 900;
    r.controls = {250, 600, 500, 700, 500, 400};
    r.baseSeed = 0xdeadbeefcafef00dull;
    r.engineVersion = 2;
    r.configurationVersion = 2;
    r.keyPolicy = 3;
    r.identityPolicy = 1;
    r.analysisPolicy = 1;

    plan.musicalEnd = end;
    plan.gridPhase = phase;
    plan.gridSource = 0;
    plan.gridPolicy = 0;
    plan.mainGrooveId = 1;
    plan.groups = {{1, 1, {1}, "intro backbone"}, {2, 0, {2, 3, 4, 6}, "verse family"}, {3, 1, {5, 7, 8}, "breaks"}};

    // Holds one row per section. startBar and endBar count host bars, two per cell, and window
    // gives the same span in time units.
    struct SectionRow
    {
        uint64_t group;
        int32_t startBar, endBar;
        const char* type;
        std::optional<int32_t> cluster;
        float intensity, confidence;
        TimeRange window;
        bool denseHat;
        const char* reason;
    };

    const SectionRow sections[] = {
        {1, 0, 2, "intro", std::nullopt, 0.65f, 0.8f, {0, 7 * m}, false, "intro"},
        {2, 2, 4, "verse", 0, 0.377f, 0.8f, {7 * m, 15 * m}, false, ""},
        {2, 4, 6, "verse", 0, 0.748f, 0.5f, {15 * m, 23 * m}, true, ""},
        {2, 6, 8, "chorus", 1, 0.747f, 0.49f, {23 * m, 31 * m}, true, "lift"},
        {3, 8, 10, "break", -3, 0.649f, 0.9f, {31 * m, 39 * m}, false, "quiet"},
        {2, 10, 12, "verse", 0, 0.378f, 0.7f, {39 * m, 47 * m}, false, ""},
        {3, 12, 15, "break", std::nullopt, 0.2f, 0.6f, {47 * m, 59 * m}, false, ""},
        {3, 15, 16, "outro", std::nullopt, 0.6f, 0.6f, {59 * m, end}, false, "tail"},
    };

    for (const auto& row : sections)
    {
        // sourceIndex is the zero-based position and id the one-based one, so here they always
        // differ by one.
        const auto index = static_cast<int32_t> (plan.sections.size());
        PlannedSection s;
        s.id = plan.sections.size() + 1;
        s.group = row.group;
        s.sourceIndex = index;
        s.startBar = row.startBar;
        s.endBar = row.endBar;
        s.type = row.type;
        s.cluster = row.cluster;
        s.intensity = row.intensity;
        s.confidence = row.confidence;
        s.window = row.window;
        s.denseHat = row.denseHat;
        s.reason = row.reason;
        plan.sections.push_back (s);

        // Each phrase copies its section's id, group and window, so the phrase ids and section ids
        // coincide.
        PlannedPhrase p;
        p.id = s.id;
        p.section = s.id;
        p.group = s.group;
        p.window = s.window;
        // A phrase longer than four host bars targets 8 bars and any other targets 4. With a
        // 4,000,000 bar, the 8,000,000 and 12,000,000 windows here all target 4.
        p.targetBars = s.window.end - s.window.start > 4 * hostBarLength ? 8 : 4;
        // The section bounds 7m, 15m and onward lie on the grid lines, but 0 and 62,500,000 do
        // not. So only the first phrase starts partial and only the last one ends partial.
        p.partialStart = !isHostBarLine (s.window.start, phase);
        p.partialEnd = !isHostBarLine (s.window.end, phase);
        p.reason = "phrase " + std::to_string (p.id);
        plan.phrases.push_back (p);

        const bool isBreak = s.type == "break";
        // Break sections get 1 in both orchestration bytes and the quiet-evidence reason. All
        // other sections get 0, 0 and an empty reason.
        plan.orchestration.push_back ({p.id, s.id, uint8_t (isBreak ? 1 : 0), uint8_t (isBreak ? 1 : 0),
                                       isBreak ? "quiet-evidence-v3: break" : ""});
    }

    for (int64_t k = 0; k < 16; ++k)
    {
        PlannedBar b;
        b.id = static_cast<uint64_t> (k + 1);
        // Bar k starts k bar lengths minus the phase, so bar 1 begins at -1,000,000 and its
        // coverage is clipped to 0. The last bar is clipped at end. A clipped bar is marked
        // partial, and the optional hat is allowed on odd k.
        b.origin = k * hostBarLength - phase;
        b.coverage = {std::max<int64_t> (0, b.origin), std::min (end, b.origin + hostBarLength)};
        b.detailPhrase = plan.phraseHolding (b.coverage.start)->id;
        b.partial = b.coverage != TimeRange{b.origin, b.origin + hostBarLength};
        b.allowOptionalHat = k % 2 == 1;
        plan.bars.push_back (b);
    }

    // The single silence from 33,500,000 to 34,000,000 lies inside the break from 31m to 39m.
    plan.silence = {{33'500'000, 34'000'000}};
    plan.diagnostics = {"planner note"};

    auto& meta = plan.analysisMetadata;
    meta.confidenceScope = 1;
    meta.clusterSemantics = 1;
    meta.meterSource = 0;
    meta.version = 1;
    meta.quiet = 1;
    meta.nearFullScalePeak = 1;
    meta.lowDynamicRange = 1;
    meta.readIncomplete = 1;
    meta.fallbackReason = 1;
    meta.peakMono = 0.5f;
    meta.robustRange = 0.25f;
    // This comes after the last metadata field so that the fingerprint covers every one of them.
    r.analysisMetadataFingerprint = analysisMetadataFingerprint (meta);

    plan.orchestrationPolicy = 3;
    plan.spaceAmount = 1000;

    auto& e = plan.foundation;
    e.rhythmPolicy = 3;
    e.endPolicy = 1;
    e.audioFingerprint = 0x0123456789abcdefull;
    e.captureFrames = 1'500'000;
    e.sampleRate = 48'000;
    e.lastActiveFrameExclusive = 1'499'000;
    e.lastActiveMicroQn = 62'450'000;
    e.detectedEndMicroQn = end;
    e.terminalSilence = true;
    e.windows = {{{0, 2 * m}, true, 300, 5000, 2, 3, "on"}, {{2 * m, 4 * m}, false, 100, 400, 0, 1, "off"}};
    // The evidence silences copy the plan's silence, so a later change to plan.silence leaves
    // these as built.
    e.silences = plan.silence;

    // Adds one continuity window. Band levels are half the full and reference levels, and allowed
    // always follows established.
    auto continuity = [&] (int64_t start, int64_t stop, uint32_t full, uint32_t reference, bool established = true)
    {
        ContinuityWindow c;
        c.window = {start, stop};
        c.fullRms = full;
        c.bandRms = full / 2;
        c.bandRatio = 500;
        c.modulation = 100;
        c.referenceFull = reference;
        c.referenceBand = reference / 2;
        c.positive = true;
        c.established = established;
        c.allowed = established;
        c.reason = "c";
        e.continuity.push_back (c);
    };
    // The rows pair nearby levels, such as 250 and 249 against a reference of 1000. Others have no
    // established groove, a zero reference, a zero-length span, or windows that straddle or start
    // at end.
    continuity (8 * m, 9 * m, 250, 1000);
    continuity (9 * m, 10 * m, 249, 1000);
    continuity (10 * m, 11 * m, 900, 1000, false);
    continuity (12 * m, 13 * m, 900, 0);
    continuity (13 * m, 14 * m, 99, 500);
    continuity (20 * m, 21 * m, 340, 1000);
    continuity (24 * m, 25 * m, 900, 1000);
    continuity (33 * m, 34 * m, 900, 1000);
    continuity (34 * m, 35 * m, 900, 1000);
    continuity (35 * m, 36 * m, 900, 1000);
    continuity (40 * m, 40 * m, 900, 1000);
    continuity (62 * m, 63 * m, 900, 1000);
    continuity (end, end + m, 900, 1000);

    return plan;
}

} // namespace quellmarks::live::test
