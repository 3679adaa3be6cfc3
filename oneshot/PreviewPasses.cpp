/*
 * Reworks the Stable engine's bars in three passes, using the analysis descriptor that each bar
 * number finds through the descriptor index. The first pass walks the song bar by bar and carries
 * two counters across bars: the number of bars since the last crash, and the last bar that was
 * given a fill. The second pass copies the core kick and snare of a reference bar onto the plain
 * bars of long verse and drop sections. The third empties the bars of quiet runs. runPreviewPasses
 * fixes this order, so the alignment sees the fills the first pass left, and the silencing can
 * empty bars the alignment rewrote.
 */
#include "PreviewPasses.h"

#include "oneshot/FillHits.h"
#include "oneshot/SectionRefinement.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

namespace quellmarks::live::oneshot
{
namespace
{
bool isEdgeBar (const LegacyBarRecord& bar) noexcept
{
    return isFirstBarOfSection (bar) || isLastBarOfSection (bar) || bar.phrase.phraseEnd != 0;
}

// A remainder always within 0..n-1, even for a negative value: floorMod (-1, 3) gives 2 where %
// gives -1.
int64_t floorMod (int64_t value, int64_t n) noexcept
{
    return ((value % n) + n) % n;
}

bool holdsCrash (const HitList& hits)
{
    return std::any_of (hits.begin(), hits.end(), [] (const DrumHit& h) { return h.instrument == lane::crash; });
}

bool isCymbalLane (const DrumHit& hit)
{
    const auto& name = hit.instrument;
    return name.equalsIgnoreCase (lane::closedHat) || name.equalsIgnoreCase (lane::openHat) ||
           name.equalsIgnoreCase (lane::ride);
}

/** One bar of refineFillsAndCrashes: its scores, what they decide, and the steps of its
    route. sinceCrash and lastFillBar run over the song. */
class FillAndCrashRefinement
{
public:
    // Every flag is computed once, here, from the bar and the hits as they were on entry; the
    // steps of run then act on them. original is declared after bar, so the copy made here is of
    // the untouched hits.
    FillAndCrashRefinement (LegacyBarRecord& barToRefine, const BarDescriptor& descriptor, int64_t& crashCounter,
                            int64_t& lastFill)
        : bar (barToRefine), d (descriptor), sinceCrash (crashCounter), lastFillBar (lastFill), hits (bar.hits),
          original (bar.hits)
    {
        conf = d.reliability;
        first = isFirstBarOfSection (bar);
        last = isLastBarOfSection (bar);
        edge = isEdgeBar (bar);
        // Reliability below 0.45 selects the low-confidence route in run, which is checked before
        // all the others.
        confLow = conf < 0.45f;
        spacious = d.restraint >= 0.68f && conf >= 0.48f;
        falling = d.driveMargin <= -0.16f;
        rising = d.driveMargin >= 0.18f && conf >= 0.55f;
        t = fillScore (original);
        startLift = first && (bar.label == "drop" || bar.label == "build" || bar.energy >= 0.7f);

        const bool fillEvidence =
            t >= 0.15f && conf >= 0.5f && (d.fillOpportunity >= 0.32f || d.cadencePressure >= 0.46f);
        wantFill = conf >= 0.5f &&
                   (fillEvidence ||
                    (edge && t >= 0.15f && d.fillOpportunity >= 0.45f && d.accentOpportunity >= 0.45f) || startLift);
        strongDrop = first && bar.label == "drop" && bar.energy >= 0.72f && conf >= 0.55f && d.drive >= 0.58f &&
                     d.fullness >= 0.5f && d.accentOpportunity >= 0.3f && d.restraint < 0.86f;
        // A crash is wanted only at least 6 bars after the last one; the caller increments the
        // counter before it builds this object.
        wantCrash = (strongDrop ||
                     (startLift && conf >= 0.62f && d.drive >= 0.58f && d.fullness >= 0.42f && d.restraint < 0.86f)) &&
                    d.accentOpportunity >= 0.54f && sinceCrash >= 6;
    }

    void run()
    {
        if (confLow)
        {
            collapse();
            trim();
            thin();
        }
        else if (spacious)
        {
            if (!wantFill && d.fillOpportunity < 0.55f)
                collapse();

            trim();

            if (wantFill)
                restore();

            cadence();
        }
        else if (falling && !wantFill)
        {
            if (d.fillOpportunity < 0.55f)
                collapse();

            trim();
            cadence();
        }
        else
        {
            // Nothing has changed on this route yet, so a restore finds nothing to do.
            if (wantFill)
                restore();

            cadence();
        }

        crashes();
    }

private:
    // Collapses fills with a zero threshold. The third argument is the flag that thin passes as
    // keepToms, and here it is set only on edge bars outside the low-confidence route.
    void collapse() { collapseFills (hits, 0.0f, edge && !confLow); }

    void trim()
    {
        const bool crashAllowed = wantCrash || (first && conf >= 0.55f && d.accentOpportunity >= 0.76f &&
                                                d.restraint < 0.82f && bar.label == "drop");
        // Toms and percussion are dropped only on bars that are not at a section edge or phrase
        // end, and only on the spacious, low-confidence or falling routes.
        const bool dropToms = !edge && (spacious || confLow || falling);

        std::erase_if (hits,
                       [&] (const DrumHit& h) {
                           return (!crashAllowed && h.instrument.equalsIgnoreCase (lane::crash)) ||
                                  (dropToms && isTomOrPercussion (h));
                       });

        if (!(spacious || falling))
            return;

        for (auto& h : hits)
        {
            // Example: a closed hat at 100 becomes 88. A fill hit at 110, in a bar that wants no
            // fill, becomes round (90.2) = 90, within 20..95.
            if (isCymbalLane (h))
                h.velocity = roundedVelocity (static_cast<float> (h.velocity) * 0.88f, 20, 115);
            else if (!wantFill && isFillHit (h))
                h.velocity = roundedVelocity (static_cast<float> (h.velocity) * 0.82f, 20, 95);
        }
    }

    void restore()
    {
        // Restores only when the bar came in with a fill (score at least 0.15) and the earlier
        // steps have taken it below that score.
        if (!(t >= 0.15f && fillScore (hits) < 0.15f))
            return;

        // The last bar of a section gets up to three original fill hits, capped at velocity 92;
        // any other bar gets one, capped at 74. A fill hit at 100 on an inner bar gives 88, and
        // the cap holds it at 74.
        const int32_t cap = last ? 92 : 74;
        const int limit = last ? 3 : 1;
        int appended = 0;

        for (const auto& h : original)
        {
            if (appended >= limit)
                break;

            if (!isFillHit (h))
                continue;

            auto restored = h;
            restored.velocity = roundedVelocity (static_cast<float> (h.velocity) * 0.88f, 32, cap);
            hits.push_back (std::move (restored));
            ++appended;
        }

        if (appended > 0)
            lastFillBar = bar.bar;
    }

    void cadence()
    {
        // Below 0.6 reliability no pickup is added; instead the bar is thinned, unless it is a
        // strong drop start.
        if (!(conf >= 0.6f))
        {
            if (!strongDrop)
                thin();
            return;
        }

        const bool pickupWanted = d.fillOpportunity >= 0.6f && (d.driveMargin >= 0.02f || wantFill) &&
                                  (bar.phrase.phraseEnd != 0 || last) && fillScore (hits) < 0.35f &&
                                  bar.bar - lastFillBar >= 4;

        if (!pickupWanted)
            return;

        if (last && d.fillOpportunity >= 0.7f)
        {
            // k chooses the two-hit pickup. k = 0 gives tom_1 at step 13 and a snare at 15, k = 1
            // gives a snare at 13 and tom_2 at 15, and k = 2 gives two snares. For section start
            // 16 and bar 23, the sum 39 gives k = 0.
            const auto k = floorMod (static_cast<int64_t> (bar.sectionStart) + bar.bar, 3);
            hits.push_back ({k == 0 ? lane::tom1 : lane::snare, 13.0f, 1, 70});
            hits.push_back ({k == 1 ? lane::tom2 : lane::snare, 15.0f, 1, 78});
        }
        else
        {
            hits.push_back ({lane::snare, 15.0f, 1, 54});
        }

        lastFillBar = bar.bar;
    }

    void thin()
    {
        // Toms survive thinning only on edge bars with a fill opportunity of at least 0.68.
        const bool keepToms = edge && d.fillOpportunity >= 0.68f;

        if (fillScore (hits) >= 0.35f)
            collapseFills (hits, 0.35f, keepToms);

        // Crashes, toms and percussion go whether or not anything collapsed.
        std::erase_if (hits, [keepToms] (const DrumHit& h)
                       { return h.instrument.equalsIgnoreCase (lane::crash) || (!keepToms && isTomOrPercussion (h)); });
    }

    void crashes()
    {
        // A crash still in the bar after the earlier steps resets the counter and leaves the bar
        // as it is.
        if (holdsCrash (hits))
        {
            sinceCrash = 0;
            return;
        }

        const bool added = ((conf >= 0.6f && rising) || wantCrash) && first && d.accentOpportunity >= 0.54f &&
                           d.restraint < 0.88f && sinceCrash >= 6;
        // putBack returns a crash that the bar had on entry and the earlier steps removed. It uses
        // looser limits than a new crash: 4 bars since the last crash and an accent opportunity of
        // 0.42.
        const bool putBack = !added && holdsCrash (original) && !confLow && (conf >= 0.6f || strongDrop) && first &&
                             conf >= 0.5f && d.accentOpportunity >= 0.42f && d.restraint < 0.92f && sinceCrash >= 4;

        if (!added && !putBack)
            return;

        const bool drop = bar.label == "drop";
        // Downbeat closed hats are removed before the crash goes on step 0. A new crash is louder
        // than a returned one: 102 against 98 in a drop, 90 against 88 elsewhere.
        removeDownbeatClosedHats (hits);
        hits.push_back ({lane::crash, 0.0f, 3, added ? (drop ? 102 : 90) : (drop ? 98 : 88)});
        sinceCrash = 0;
    }

    LegacyBarRecord& bar;
    const BarDescriptor& d;
    int64_t& sinceCrash;
    int64_t& lastFillBar;
    HitList& hits;
    const HitList original;

    float conf = 0.0f;
    float t = 0.0f;
    bool first = false, last = false, edge = false;
    bool confLow = false, spacious = false, falling = false, rising = false;
    bool startLift = false, wantFill = false, strongDrop = false, wantCrash = false;
};

bool isBusy (const LegacyBarRecord& bar, const BarDescriptor& d)
{
    // A bar is busy when it already holds a fill scoring 0.35 or more, or when either its fill or
    // its accent opportunity reaches 0.58; alignment leaves busy bars with their own hits.
    return !(fillScore (bar.hits) < 0.35f && d.fillOpportunity < 0.58f && d.accentOpportunity < 0.58f);
}

HitList coreHitsOf (const HitList& hits)
{
    HitList core;
    std::copy_if (hits.begin(), hits.end(), std::back_inserter (core), isCoreHit);
    return core;
}

bool holdsNearDuplicate (const HitList& hits, const DrumHit& hit)
{
    // Same instrument name, exactly, and steps less than 0.05 apart.
    return std::any_of (hits.begin(), hits.end(),
                        [&hit] (const DrumHit& h)
                        { return h.instrument == hit.instrument && std::fabs (h.step - hit.step) < 0.05f; });
}

void alignSection (std::span<LegacyBarRecord> section, const DescriptorIndex& index)
{
    const auto& head = section.front();
    const auto start = static_cast<int64_t> (head.sectionStart);

    // Sections shorter than 4 bars, and every label other than verse, verse-variant and drop, keep
    // their own hits.
    if (static_cast<int64_t> (head.sectionEnd) - start < 4 ||
        !(head.label == "verse" || head.label == "verse-variant" || head.label == "drop"))
        return;

    std::vector<HitList> references;

    for (const auto& bar : section)
    {
        // At most two reference bars are collected. Only the first supplies hits, but their count
        // sets how many of the section's opening bars are skipped below.
        if (references.size() == 2)
            break;

        const auto* d = descriptorAtBar (index, bar.bar);

        if (d == nullptr || !(d->reliability >= 0.5f) || isLastBarOfSection (bar) || bar.phrase.phraseEnd != 0 ||
            !(fillScore (bar.hits) < 0.35f))
            continue;

        if (auto core = coreHitsOf (bar.hits); !core.empty())
            references.push_back (std::move (core));
    }

    if (references.empty())
        return;

    for (auto& bar : section)
    {
        const auto* d = descriptorAtBar (index, bar.bar);

        // Bars whose offset from the section start is below the reference count are skipped, as
        // are edge and phrase-end bars, unconfident bars and busy bars.
        if (d == nullptr || static_cast<int64_t> (bar.bar) - start < static_cast<int64_t> (references.size()) ||
            isEdgeBar (bar) || !(d->reliability >= 0.5f) || isBusy (bar, *d))
            continue;

        HitList rewritten;
        // Non-core hits such as hats and fills stay; the bar's own kicks and backbeat snares are
        // replaced.
        std::copy_if (bar.hits.begin(), bar.hits.end(), std::back_inserter (rewritten),
                      [] (const DrumHit& h) { return !isCoreHit (h); });

        // A small velocity offset that depends on the bar number, so that repeated bars are not
        // identical: bar mod 3 of 0, 1 or 2 gives -2, 0 or +2. Bar 11 gives +2, so a reference
        // kick at 100 becomes 102.
        const auto shift = 2 * (static_cast<int32_t> (floorMod (bar.bar, 3)) - 1);

        for (const auto& hit : references.front())
        {
            auto copy = hit;
            copy.velocity = std::clamp (hit.velocity + shift, 20, 115);

            // A copied hit is skipped when a kept non-core hit of the same instrument already sits
            // within 0.05 steps of it.
            if (!holdsNearDuplicate (rewritten, copy))
                rewritten.push_back (std::move (copy));
        }

        sortByHitOrder (rewritten);
        bar.hits = std::move (rewritten);
    }
}

struct QuietReading
{
    bool quiet = false;
    bool strongStart = false;
    bool active = false;
};

QuietReading readQuiet (const LegacyBarRecord& bar, const BarDescriptor& d)
{
    const auto& label = bar.label;
    const auto e = bar.energy;
    const bool confident = d.reliability >= 0.5f;
    const bool quietLabel = label == "intro" || label == "break" || label == "outro";

    QuietReading r;
    // Quiet needs a reliable descriptor and one of four low-drive, low-fullness readings. Intro,
    // break and outro labels qualify most easily; any label qualifies when drive, fullness and
    // energy are all very low and restraint is high.
    r.quiet = confident && ((quietLabel && d.drive <= 0.14f && d.fullness <= 0.16f && d.restraint >= 0.7f) ||
                            (quietLabel && d.drive <= 0.06f && d.fullness <= 0.18f) ||
                            (label == "outro" && d.drive <= 0.18f && d.fullness <= 0.18f && e <= 0.3f) ||
                            (d.drive <= 0.1f && d.fullness <= 0.1f && d.restraint >= 0.7f && e <= 0.2f));
    r.strongStart = isFirstBarOfSection (bar) &&
                    (label == "drop" || label == "build" || label == "verse" || label == "verse-variant") &&
                    confident && d.drive >= 0.5f && d.fullness >= 0.34f && e >= 0.52f;
    // Active marks a bar whose drive and fullness are clearly back; a run ends only after two such
    // bars in a row.
    r.active = confident && d.drive >= 0.42f && d.fullness >= 0.22f;
    return r;
}
} // namespace

bool isCoreHit (const DrumHit& hit)
{
    const auto half = halfStepPosition (hit.step);

    if (hit.instrument.equalsIgnoreCase (lane::kick))
        return half >= 0.0f && half < 16.0f;

    // Snare counts only on half steps 4, 8 and 12; a kick counts at any half step from 0 up to
    // 15.5.
    return hit.instrument.equalsIgnoreCase (lane::snare) && (half == 4.0f || half == 8.0f || half == 12.0f);
}

void sortByHitOrder (HitList& hits)
{
    // A stable sort, so hits on equal steps keep their incoming order before the name sort below.
    std::stable_sort (hits.begin(), hits.end(), [] (const DrumHit& a, const DrumHit& b) { return a.step < b.step; });

    for (auto runStart = hits.begin(); runStart != hits.end();)
    {
        auto runEnd = std::next (runStart);

        // Runs chain through neighbours: steps 4.0, 4.03 and 4.06 form one run even though the
        // first and last differ by 0.06, and that run is then ordered by instrument name.
        while (runEnd != hits.end() && runEnd->step - std::prev (runEnd)->step <= 0.05f)
            ++runEnd;

        std::stable_sort (runStart, runEnd,
                          [] (const DrumHit& a, const DrumHit& b) { return a.instrument.compare (b.instrument) < 0; });
        runStart = runEnd;
    }
}

void refineFillsAndCrashes (BarList& bars, const std::vector<BarDescriptor>& descriptors)
{
    if (bars.empty() || descriptors.empty())
        return;

    const auto index = indexDescriptors (descriptors);
    // Both counters start far out, so the first bars are neither blocked from a crash nor held
    // back by the 4-bar fill spacing.
    int64_t sinceCrash = 1000;
    int64_t lastFillBar = -1000;

    for (auto& bar : bars)
    {
        // The counter advances on every bar, including bars without a descriptor, so it counts
        // bars rather than refinements.
        ++sinceCrash;

        if (const auto* d = descriptorAtBar (index, bar.bar))
            FillAndCrashRefinement (bar, *d, sinceCrash, lastFillBar).run();
    }
}

void alignRepeatedBars (BarList& bars, const std::vector<BarDescriptor>& descriptors)
{
    if (bars.empty() || descriptors.empty())
        return;

    const auto index = indexDescriptors (descriptors);

    for (size_t from = 0; from < bars.size();)
    {
        auto to = from + 1;

        // A section is a run of consecutive bars with the same sectionStart; each span holds at
        // least one bar, as alignSection requires.
        while (to < bars.size() && bars[to].sectionStart == bars[from].sectionStart)
            ++to;

        alignSection (std::span<LegacyBarRecord> (bars.data() + from, to - from), index);
        from = to;
    }
}

void silenceQuietRuns (BarList& bars, const std::vector<BarDescriptor>& descriptors)
{
    if (bars.empty() || descriptors.empty())
        return;

    const auto index = indexDescriptors (descriptors);
    bool inRun = false;
    int activeCount = 0;
    int64_t runSection = -1;

    const auto endRun = [&]
    {
        inRun = false;
        activeCount = 0;
        runSection = -1;
    };

    for (auto& bar : bars)
    {
        const auto* d = descriptorAtBar (index, bar.bar);

        if (d == nullptr)
            continue;

        const auto r = readQuiet (bar, *d);

        // A strong section start ends any run at once and keeps its own hits.
        if (r.strongStart)
        {
            endRun();
        }
        else if (inRun && isFirstBarOfSection (bar) && bar.sectionStart != runSection && !r.quiet)
        {
            endRun();
        }
        else if (inRun && (r.quiet || !r.active))
        {
            activeCount = 0;
            bar.hits.clear();
        }
        else if (inRun)
        {
            // The first active bar after quiet ones is still emptied, and the second in a row ends
            // the run and keeps its hits. For quiet, quiet, active, active, the first three bars
            // are emptied.
            if (++activeCount < 2)
                bar.hits.clear();
            else
                endRun();
        }
        else if (r.quiet)
        {
            inRun = true;
            activeCount = 0;
            runSection = bar.sectionStart;
            bar.hits.clear();
        }
    }
}

void runPreviewPasses (BarList& bars, const std::vector<BarDescriptor>& descriptors)
{
    refineFillsAndCrashes (bars, descriptors);
    alignRepeatedBars (bars, descriptors);
    silenceQuietRuns (bars, descriptors);
}

} // namespace quellmarks::live::oneshot
