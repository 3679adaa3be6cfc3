// The Preview engine's passes over hand-made bar lists and descriptors.

#include "oneshot/PreviewPasses.h"

#include "BarFixtures.h"
#include "HitNotation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace quellmarks::live;
using namespace quellmarks::live::oneshot;
using namespace quellmarks::live::oneshot::test;

namespace
{

bool holds (const HitList& hits, const char* name)
{
    return std::any_of (hits.begin(), hits.end(), [name] (const DrumHit& h) { return h.instrument == name; });
}
} // namespace

TEST (PreviewPasses, EmptyListsChangeNothing)
{
    auto bars = barsOf ({{"drop", 0, 4, 0.9f}, {"break", 4, 8, 0.1f}}, 4);
    for (auto& bar : bars)
        bar.hits = hitsOf ("kick 0:2:100 crash 0:3:100 tom_1 9:1:80 sn 13:1:80 14:1:80 15:1:80");
    const auto before = bars;

    runPreviewPasses (bars, {});
    for (size_t i = 0; i < bars.size(); ++i)
        EXPECT_EQ (describe (bars[i].hits), describe (before[i].hits));

    BarList none;
    runPreviewPasses (none, {descriptorWith (0, {{10, 0.1f}})});
    EXPECT_TRUE (none.empty());
}

TEST (PreviewPasses, UnsureBarsLoseFillsAndCrashes)
{
    // Confidence below 0.45: fills and crashes go; toms and percussion stay only on an edge
    // bar (a section start here) with a fill opportunity of 0.68 or more.
    const std::string hits = "kick 0:2:100 crash 0:3:100 tom_1 6:1:80 perc_1 4:1:70 tom_2 9:1:80 sn 13:1:80 "
                             "14:1:80 15:1:80";

    struct Case
    {
        const char* name;
        int32_t bar;
        float fillOpportunity;
        std::string expected;
    };

    const std::vector<Case> cases{
        {"an edge bar with the opportunity", 8, 0.7f, "kick 0:2:100 tom_1 6:1:80 perc_1 4:1:70"},
        {"an edge bar without", 8, 0.5f, "kick 0:2:100"},
        {"a bar inside the section", 10, 0.7f, "kick 0:2:100"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bars = barsOf ({{"drop", 8, 16, 0.95f}}, 8);
        barAt (bars, c.bar).hits = hitsOf (hits);

        refineFillsAndCrashes (
            bars, {descriptorWith (c.bar,
                                   {{10, 0.44f}, {5, c.fillOpportunity}, {6, 0.9f}, {7, 0.9f}, {8, 0.9f}, {9, 0.3f}})});

        expectHits (barAt (bars, c.bar), c.expected);
    }
}

TEST (PreviewPasses, RoutesOfOneBar)
{
    struct Case
    {
        const char* name;
        SectionSpec section;
        int32_t bar;
        BarDescriptor descriptor;
        std::string hits, expected;
    };

    const SectionSpec verse{"verse", 0, 8, 0.5f};

    const std::vector<Case> cases{
        // Spacious with fill evidence: the trim takes the toms off a bar inside the section
        // and the restore gives back the first fill hit, at 0.88 and at most 74.
        {"spacious restore", verse, 2, descriptorWith (2, {{10, 0.7f}, {4, 0.7f}, {5, 0.4f}}),
         "kick 0:2:100 tom_2 9:1:100 tom_1 10:1:60", "kick 0:2:100 tom_2 9:1:74"},
        // Spacious without a wanted fill: collapse (with a pickup on an edge bar), then hats
        // at 0.88 and the pickup, a fill hit, at 0.82.
        {"spacious collapse on a phrase end", verse, 3, descriptorWith (3, {{10, 0.7f}, {4, 0.7f}}),
         "kick 0:2:100 ch 2:1:80 sn 13:1:90 15:1:90", "kick 0:2:100 ch 2:1:70 sn 14:1:39"},
        // Falling, too unsure to want a fill, with a high fill opportunity: no collapse, toms
        // off a bar inside the section, other fill hits at 0.82 and at most 95, hats at 0.88.
        {"falling", verse, 2, descriptorWith (2, {{10, 0.48f}, {9, -0.2f}, {5, 0.6f}}),
         "kick 0:2:100 ch 2:1:76 sn 4:2:96 11:1:100 14:1:120 tom_1 9:1:80",
         "kick 0:2:100 ch 2:1:67 sn 4:2:96 11:1:82 14:1:95"},
        // Confident and opportune: a pickup on a phrase end, two hits on the section's last
        // bar by (start + bar) mod 3.
        {"pickup on a phrase end", verse, 3, descriptorWith (3, {{10, 0.7f}, {5, 0.6f}, {9, 0.05f}}), "kick 0:2:100",
         "kick 0:2:100 sn 15:1:54"},
        {"two-hit pickup, k = 0",
         {"verse", 0, 4},
         3,
         descriptorWith (3, {{10, 0.7f}, {5, 0.7f}, {9, 0.05f}}),
         "",
         "tom_1 13:1:70 sn 15:1:78"},
        {"two-hit pickup, k = 1",
         {"verse", 1, 4},
         3,
         descriptorWith (3, {{10, 0.7f}, {5, 0.7f}, {9, 0.05f}}),
         "",
         "sn 13:1:70 tom_2 15:1:78"},
        {"two-hit pickup, k = 2",
         {"verse", 2, 4},
         3,
         descriptorWith (3, {{10, 0.7f}, {5, 0.7f}, {9, 0.05f}}),
         "",
         "sn 13:1:70 sn 15:1:78"},
        {"no pickup without drive or a wanted fill", verse, 3, descriptorWith (3, {{10, 0.7f}, {5, 0.7f}}), "", ""},
        {"no pickup inside a phrase", verse, 2, descriptorWith (2, {{10, 0.7f}, {5, 0.7f}, {9, 0.05f}}), "", ""},
        // Confidence between 0.45 and 0.6 thins: a busy fill collapses at fatigue 0.35 and the
        // crash goes; an edge bar with the opportunity keeps a pickup and its percussion.
        {"thin", verse, 3, descriptorWith (3, {{10, 0.5f}}),
         "kick 0:2:100 crash 0:3:90 perc_2 4:1:70 sn 13:1:90 14:1:90 15:1:90", "kick 0:2:100"},
        {"thin with the opportunity", verse, 3, descriptorWith (3, {{10, 0.5f}, {5, 0.7f}}),
         "kick 0:2:100 crash 0:3:90 perc_2 4:1:70 sn 13:1:90 14:1:90 15:1:90", "kick 0:2:100 perc_2 4:1:70 sn 14:1:48"},
        // A strong drop start is not thinned: its crash and percussion stay.
        {"strong drop start",
         {"drop", 0, 8, 0.9f},
         0,
         descriptorWith (0, {{10, 0.56f}, {7, 0.6f}, {8, 0.55f}, {6, 0.3f}, {9, 0.05f}}),
         "kick 0:2:100 crash 0:3:90 perc_2 4:1:70",
         "kick 0:2:100 crash 0:3:90 perc_2 4:1:70"},
        // A spacious drop start whose crash the trim takes gets it back, softer, without the
        // downbeat hat.
        {"crash put back",
         {"drop", 0, 8, 0.9f},
         0,
         descriptorWith (0, {{10, 0.65f}, {4, 0.7f}, {6, 0.5f}, {7, 0.6f}, {8, 0.55f}, {9, 0.05f}}),
         "kick 0:2:100 ch 0:1:80 2:1:80 crash 0:3:110",
         "kick 0:2:100 ch 2:1:70 crash 0:3:98"},
        // A rising start gets a crash of its own: 102 on a drop, 90 elsewhere.
        {"crash added on a drop",
         {"drop", 0, 8, 0.5f},
         0,
         descriptorWith (0, {{10, 0.7f}, {6, 0.6f}, {7, 0.7f}, {8, 0.4f}, {9, 0.3f}}),
         "kick 0:2:100 ch 0.05:1:80",
         "kick 0:2:100 crash 0:3:102"},
        {"crash added on a verse", verse, 0,
         descriptorWith (0, {{10, 0.7f}, {6, 0.6f}, {7, 0.7f}, {8, 0.4f}, {9, 0.3f}}), "kick 0:2:100 ch 0.06:1:80",
         "kick 0:2:100 ch 0.06:1:80 crash 0:3:90"},
        {"no crash on a restrained start", verse, 0,
         descriptorWith (0, {{10, 0.7f}, {4, 0.88f}, {6, 0.6f}, {7, 0.7f}, {8, 0.4f}, {9, 0.3f}}), "kick 0:2:100",
         "kick 0:2:100"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bars = barsOf ({c.section}, 4);
        barAt (bars, c.bar).hits = hitsOf (c.hits);

        refineFillsAndCrashes (bars, {c.descriptor});

        expectHits (barAt (bars, c.bar), c.expected);
    }
}

TEST (PreviewPasses, AddedCrashesAreSixBarsApart)
{
    // One-bar verses, each a section start that rises confidently. The song starts with the
    // counter above 1000; a crash already in a bar resets it too.
    std::vector<SectionSpec> sections;
    for (int32_t b = 0; b < 18; ++b)
        sections.push_back ({"verse", b, b + 1});

    auto bars = barsOf (sections, 4);
    barAt (bars, 9).hits = hitsOf ("crash 0:3:100");

    std::vector<BarDescriptor> descriptors;
    for (int32_t b = 0; b < 18; ++b)
        descriptors.push_back (descriptorWith (b, {{10, 0.7f}, {9, 0.2f}, {6, 0.6f}, {4, 0.5f}}));

    refineFillsAndCrashes (bars, descriptors);

    std::set<int32_t> withCrash;
    for (const auto& bar : bars)
        if (holds (bar.hits, "crash"))
            withCrash.insert (bar.bar);

    EXPECT_EQ (withCrash, (std::set<int32_t>{0, 6, 9, 15}));
}

TEST (PreviewPasses, RepeatedBarsTakeTheReferenceGroove)
{
    const auto confident = [] (int32_t bar) { return descriptorWith (bar, {{10, 0.6f}}); };

    // One reference: bar 8. Later bars have no core hits of their own, so none is a second
    // reference and every bar from offset 1 that is not an edge bar is rewritten.
    {
        auto bars = barsOf ({{"verse", 8, 16}}, 8);
        barAt (bars, 8).hits = hitsOf ("kick 0:2:110 15.8:1:90 sn 4:2:100 4.02:1:60 12:2:114 ch 2:1:70");
        for (int32_t b = 9; b < 16; ++b)
            barAt (bars, b).hits = hitsOf ("ch 0:1:70 2:1:70 kick 15.75:1:90");

        std::vector<BarDescriptor> descriptors;
        for (int32_t b = 8; b < 16; ++b)
            descriptors.push_back (confident (b));

        alignRepeatedBars (bars, descriptors);

        // Velocities follow (bar mod 3) - 1 in steps of 2, held at 115; the second snare is
        // a near duplicate of the first; the late kick is no core hit, so it neither goes nor
        // is copied; the list is in step order, names ordering equal steps.
        expectHits (barAt (bars, 9), "ch 0:1:70 kick 0:2:108 ch 2:1:70 sn 4:2:98 12:2:112 kick 15.75:1:90");
        expectHits (barAt (bars, 10), "ch 0:1:70 kick 0:2:110 ch 2:1:70 sn 4:2:100 12:2:114 kick 15.75:1:90");
        expectHits (barAt (bars, 11), "ch 0:1:70 kick 0:2:112 ch 2:1:70 sn 4:2:102 12:2:115 kick 15.75:1:90");
        expectHits (barAt (bars, 8), "kick 0:2:110 15.8:1:90 sn 4:2:100 4.02:1:60 12:2:114 ch 2:1:70");
        expectHits (barAt (bars, 15), "ch 0:1:70 2:1:70 kick 15.75:1:90");
    }

    // Two references (bars 0 and 1) raise the first rewritten offset to 2; phrase ends, the
    // last bar, a bar without a descriptor, an unsure bar and a busy one are left alone.
    {
        auto bars = barsOf ({{"drop", 0, 8, 0.9f}}, 4);
        barAt (bars, 0).hits = hitsOf ("kick 0:2:100 sn 8:2:100");
        barAt (bars, 1).hits = hitsOf ("kick 0:2:90 8:2:90");
        for (int32_t b = 2; b < 8; ++b)
            barAt (bars, b).hits = hitsOf ("kick 6:1:80 oh 2:2:70");

        std::vector<BarDescriptor> descriptors;
        for (const auto b : {0, 1, 2, 3, 5, 7})
            descriptors.push_back (confident (b));
        descriptors.push_back (descriptorWith (6, {{10, 0.6f}, {6, 0.58f}}));

        alignRepeatedBars (bars, descriptors);

        const std::string left = "kick 6:1:80 oh 2:2:70";
        expectHits (barAt (bars, 2), "kick 0:2:102 oh 2:2:70 sn 8:2:102");
        expectHits (barAt (bars, 3), left);
        expectHits (barAt (bars, 4), left);
        expectHits (barAt (bars, 5), "kick 0:2:102 oh 2:2:70 sn 8:2:102");
        expectHits (barAt (bars, 6), left);
        expectHits (barAt (bars, 7), left);
        expectHits (barAt (bars, 1), "kick 0:2:90 8:2:90");
    }

    // Short sections and other labels are skipped.
    for (const SectionSpec section :
         {SectionSpec{"verse", 0, 3}, SectionSpec{"build", 0, 8}, SectionSpec{"bridge", 0, 8}})
    {
        SCOPED_TRACE (section.label);
        auto bars = barsOf ({section}, 8);
        barAt (bars, 0).hits = hitsOf ("kick 0:2:100");
        barAt (bars, 2).hits = hitsOf ("ch 2:1:70");

        alignRepeatedBars (bars, {confident (0), confident (1), confident (2)});

        expectHits (barAt (bars, 2), "ch 2:1:70");
    }
}

TEST (PreviewPasses, QuietRuns)
{
    auto bars = barsOf ({{"break", 0, 2, 0.1f},
                         {"verse", 2, 4, 0.4f},
                         {"break", 4, 8, 0.1f},
                         {"break", 8, 10, 0.1f},
                         {"drop", 10, 12, 0.9f},
                         {"break", 12, 16, 0.1f},
                         {"verse", 16, 18, 0.4f}},
                        4);
    for (auto& bar : bars)
        bar.hits = hitsOf ("kick 0:2:100");

    const auto quiet = [] (int32_t bar) {
        return descriptorWith (bar, {{10, 0.8f}, {7, 0.05f}, {8, 0.05f}, {4, 0.8f}});
    };
    const auto active = [] (int32_t bar) { return descriptorWith (bar, {{10, 0.8f}, {7, 0.6f}, {8, 0.5f}}); };
    const auto idle = [] (int32_t bar) { return descriptorWith (bar, {{10, 0.8f}, {7, 0.3f}, {8, 0.3f}}); };

    const std::vector<BarDescriptor> descriptors{
        quiet (0),  quiet (1),  active (2),  active (3),             // a new section ends the run
        quiet (4),  active (5), active (6),  active (7),             // two active bars end it
        quiet (8),  quiet (9),  active (10), idle (11),              // a strong start ends it
        quiet (12), idle (14),  active (15), active (16), idle (17), // no descriptor at 13
    };

    silenceQuietRuns (bars, descriptors);

    std::set<int32_t> emptied;
    for (const auto& bar : bars)
        if (bar.hits.empty())
            emptied.insert (bar.bar);

    // Bar 15 is the first active bar after an idle one; bar 16 starts a new section.
    EXPECT_EQ (emptied, (std::set<int32_t>{0, 1, 4, 5, 8, 9, 12, 14, 15}));
}

TEST (PreviewPasses, HitOrder)
{
    // By step; steps within 0.05 of each other by name; equal names keep their order.
    auto hits = hitsOf ("sn 4:2:96 kick 0:2:100 ch 0:1:70 oh 0.04:2:70 ch 0.2:1:71 ride 8:1:60 ch 8:1:61 "
                        "kick 8:1:62 sn 12:1:1 12:1:2");
    sortByHitOrder (hits);
    EXPECT_EQ (describe (hits), describe (hitsOf ("ch 0:1:70 kick 0:2:100 oh 0.04:2:70 ch 0.2:1:71 sn 4:2:96 "
                                                  "ch 8:1:61 kick 8:1:62 ride 8:1:60 sn 12:1:1 12:1:2")));
}
