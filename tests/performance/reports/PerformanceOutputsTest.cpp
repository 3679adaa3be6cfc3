// The MIDI file and its four reports: the whole set written in a folder made for it, the CSV
// reports against texts written from their column tables, and what each failure leaves
// behind. The events, owner rows, expression rows and the expected CSV texts come from
// tests/performance/reports/golden/make_csv_goldens.py; regenerate golden/CsvGoldens.h with
// the command at the top of that script. The plan records are the plan report's fixture.

#include "performance/reports/PerformanceOutputs.h"
#include "performance/reports/golden/CsvGoldens.h"

#include "OutputRecords.h"
#include "PlanReportFixture.h"
#include "performance/EventContract.h"
#include "performance/OutputTargets.h"
#include "performance/midi/MidiFileWriter.h"
#include "performance/reports/PlanReport.h"
#include "performance/reports/ReportValues.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quellmarks::live;
using test::outputRecords;
namespace fs = std::filesystem;

namespace
{
/** The exception the action throws, with its kind, or "written". */
std::string failureOf (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const fs::filesystem_error&)
    {
        return "filesystem_error";
    }
    catch (const std::invalid_argument& e)
    {
        return std::string ("invalid_argument: ") + e.what();
    }
    catch (const std::runtime_error& e)
    {
        return std::string ("runtime_error: ") + e.what();
    }
    return "written";
}

std::set<std::string> namesIn (const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator (folder))
        names.insert (entry.path().filename().string());
    return names;
}

std::string firstLines (const std::string& text, size_t count)
{
    size_t end = 0;
    for (size_t i = 0; i < count; ++i)
        end = text.find ('\n', end) + 1;
    return text.substr (0, end);
}

std::string midiText (const OfflinePerformance& run)
{
    const auto bytes = buildMidiFile (run.expression.expressed, contractOptions).bytes;
    return {bytes.begin(), bytes.end()};
}

const std::vector<std::string> suffixes{".mid", ".plan.json", ".diagnostics.csv", ".performance.csv", ".expected.csv"};
} // namespace

TEST (PerformanceOutputs, WritesTheMidiFileAndItsFourReports)
{
    struct Case
    {
        const char* name;
        bool withEvents;
        const char* diagnostics;
        const char* performance;
        const char* expected;
    };
    // The empty run goes second, over the first run's longer files, which it must truncate.
    const Case cases[]{
        {"seven hits", true, csvgoldens::hitsDiagnostics, csvgoldens::hitsPerformance, csvgoldens::hitsExpected},
        {"no events", false, csvgoldens::emptyDiagnostics, csvgoldens::emptyPerformance, csvgoldens::emptyExpected},
    };

    test::ScratchFolder scratch;
    // Two levels that do not exist yet, named outside ASCII.
    const auto folder = fs::path (scratch.root.getFullPathName().toStdString()) / fs::path (u8"Proben ü") / u8"音";
    const auto midiPath = folder / "take.mid";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = outputRecords (c.withEvents);
        ASSERT_EQ (failureOf ([&] { writePerformanceOutputs (run, midiPath); }), "written");

        std::set<std::string> names;
        for (const auto& suffix : suffixes)
            names.insert ("take" + suffix);
        EXPECT_EQ (namesIn (folder), names);

        EXPECT_EQ (test::contentOf (midiPath), midiText (run));
        EXPECT_EQ (test::contentOf (folder / "take.plan.json"), jsonDocumentText (buildPlanJson ("offline", run)));
        EXPECT_EQ (test::contentOf (folder / "take.diagnostics.csv"), c.diagnostics);
        EXPECT_EQ (test::contentOf (folder / "take.performance.csv"), c.performance);
        EXPECT_EQ (test::contentOf (folder / "take.expected.csv"), c.expected);
    }
}

TEST (PerformanceOutputs, TheExpectedNotesFollowTheFileOrder)
{
    // Lines written from the report's description, not from the reference: the kick before the
    // hat listed ahead of it on tick 0, note-offs before the note-on of their tick, and the
    // end row on channel 0.
    const std::string expected = csvgoldens::hitsExpected;
    EXPECT_EQ (firstLines (expected, 6), "tick,type,channel,pitch,velocity\n"
                                         "0,on,10,36,112\n"
                                         "0,on,10,42,80\n"
                                         "240,off,10,36,0\n"
                                         "240,off,10,42,0\n"
                                         "240,on,10,42,64\n");
    EXPECT_EQ (expected.substr (expected.size() - 16), "\n7680,end,0,0,0\n");

    // The snare pulled early: negative offsets and a grid error that moves it earlier still.
    const std::string diagnostics = csvgoldens::hitsDiagnostics;
    EXPECT_NE (diagnostics.find ("\n9223372036854776005,52,45,ghost-soften,-1800,-700,-1290,-1040,-3125,125000,"
                                 "previous-onset,phrase-end,span-clamp,4,0,0,lean-early,-1600,-1600\n"),
               std::string::npos);
}

TEST (PerformanceOutputs, AFailureLeavesWhatWasWrittenBeforeIt)
{
    // What a file holds after the failure: nothing (absent), the empty file, the whole file
    // (the complete plan report), the first-pass plan report, the first cutLines lines of
    // the CSV, or the planted target, left as it was.
    enum class Left
    {
        nothing,
        empty,
        whole,
        firstPass,
        cut,
        target
    };
    using Plant = std::function<void (const fs::path&)>;
    using Change = std::function<void (OfflinePerformance&)>;
    struct Case
    {
        const char* name;
        Change change;
        const char* plantedSuffix;
        Plant plant;
        std::string failure;
        std::vector<Left> left; // per suffix
        size_t cutLines = 0;
    };

    const Plant folderAt = [] (const fs::path& p) { fs::create_directory (p); };
    const Plant fullDisk = [] (const fs::path& p) { fs::create_symlink (test::fullDisk, p); };
    const Plant readOnly = [] (const fs::path& p)
    {
        test::putFile (p, test::witnessContent);
        fs::permissions (p, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    };
    const Change noChange = [] (OfflinePerformance&) {};
    const auto n = Left::nothing;
    const auto w = Left::whole;
    const auto t = Left::target;
    const std::string performanceFailure = "runtime_error: Cannot write performance reports";
    const std::string bundleFailure = "runtime_error: expression bundle written";

    std::vector<Case> cases{
        {"the contract refuses the performance",
         [] (OfflinePerformance& run) { run.expression.expressed.events[1].velocity = 0; },
         nullptr,
         {},
         "invalid_argument: Velocity outside 1..127",
         {n, n, n, n, n}},
        {"the first plan tree refuses",
         [] (OfflinePerformance& run) { run.transitionPlan.request.transitionPolicy = 0; },
         nullptr,
         {},
         "invalid_argument: Transition policy requires explicit key policy v4",
         {w, Left::empty, n, n, n}},
        {"an expression row of an event the MIDI file does not hold",
         [] (OfflinePerformance& run)
         {
             auto stray = run.expression.rows[0];
             stray.id = 999;
             run.expression.rows.insert (run.expression.rows.begin() + 2, stray);
         },
         nullptr,
         {},
         "runtime_error: quantization diagnostic keyed by stable ID",
         {w, Left::firstPass, Left::cut, n, n},
         3},
        {"the complete plan tree refuses",
         [] (OfflinePerformance& run) {
             run.songPlan.groups.push_back ({5, 0, {}, "empty"});
         },
         nullptr,
         {},
         "invalid_argument: group choice owner missing",
         {w, Left::firstPass, w, n, n}},
        {"an event without an owner row",
         [] (OfflinePerformance& run) { run.expression.basis.owners.resize (5); },
         nullptr,
         {},
         "invalid_argument: performance event owner row missing",
         {w, w, w, Left::cut, n},
         6},
        {"the first plan report cannot be opened", noChange, ".plan.json", folderAt, bundleFailure, {w, t, w, n, n}},
        {"the performance report cannot be opened",
         noChange,
         ".performance.csv",
         folderAt,
         performanceFailure,
         {w, w, w, t, w}},
        {"the expected notes cannot be opened",
         noChange,
         ".expected.csv",
         folderAt,
         performanceFailure,
         {w, w, w, w, t}},
    };
    if (fs::exists (test::fullDisk))
    {
        // The bytes fit the stream's buffer: the failure shows only when they are flushed.
        cases.push_back ({"the diagnostics fail as they are flushed",
                          noChange,
                          ".diagnostics.csv",
                          fullDisk,
                          bundleFailure,
                          {w, Left::firstPass, t, n, n}});
        cases.push_back ({"the performance report fails as it is flushed",
                          noChange,
                          ".performance.csv",
                          fullDisk,
                          performanceFailure,
                          {w, w, w, t, w}});
    }
    if (geteuid() != 0) // root writes to a read-only file
        cases.push_back ({"a read-only performance report",
                          noChange,
                          ".performance.csv",
                          readOnly,
                          performanceFailure,
                          {w, w, w, t, w}});

    test::ScratchFolder scratch;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.name);

        auto run = outputRecords (true);
        c.change (run);

        const auto folder = scratch.path ("case-" + std::to_string (i));
        fs::create_directory (folder);
        const auto stem = folder / "take";
        if (c.plant)
            c.plant (reportPath (stem, c.plantedSuffix));

        EXPECT_EQ (failureOf ([&] { writePerformanceOutputs (run, reportPath (stem, ".mid")); }), c.failure);

        std::set<std::string> names;
        for (size_t k = 0; k < suffixes.size(); ++k)
            if (c.left[k] != Left::nothing)
                names.insert ("take" + suffixes[k]);
        EXPECT_EQ (namesIn (folder), names);

        const std::string csv[]{
            {}, {}, csvgoldens::hitsDiagnostics, csvgoldens::hitsPerformance, csvgoldens::hitsExpected};
        for (size_t k = 0; k < suffixes.size(); ++k)
        {
            SCOPED_TRACE (suffixes[k]);
            if (c.left[k] == Left::nothing || c.left[k] == Left::target)
                continue;

            const auto content = test::contentOf (reportPath (stem, suffixes[k]));
            switch (c.left[k])
            {
                case Left::nothing:
                case Left::target:
                    break;
                case Left::empty:
                    EXPECT_EQ (content, "");
                    break;
                case Left::whole:
                    EXPECT_EQ (content, k == 0   ? midiText (run)
                                        : k == 1 ? jsonDocumentText (buildPlanJson ("offline", run))
                                                 : csv[k]);
                    break;
                case Left::firstPass:
                    EXPECT_EQ (content,
                               jsonDocumentText (buildExpressionJson ("offline", run.transitionPlan, run.expression)));
                    break;
                case Left::cut:
                    EXPECT_EQ (content, firstLines (csv[k], c.cutLines));
                    break;
            }
        }
    }

    // A folder that cannot be made: refused before anything is written.
    const auto notAFolder = scratch.path ("regular-file");
    test::putFile (notAFolder, test::witnessContent);
    EXPECT_EQ (failureOf ([&] { writePerformanceOutputs (outputRecords (true), notAFolder / "sub" / "take.mid"); }),
               "filesystem_error");
    EXPECT_EQ (test::contentOf (notAFolder), test::witnessContent);
}
