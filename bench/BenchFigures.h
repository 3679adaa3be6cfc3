#pragma once

// Runs the registered benchmarks with the console table on stderr and hands the
// measured runs to the caller, which prints its figures on stdout.

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <string>

namespace tambrelo::bench
{

/** Real time per iteration in seconds, by benchmark name. */
using RunTimes = std::map<std::string, double>;

class CollectingReporter : public benchmark::ConsoleReporter
{
public:
    CollectingReporter()
    {
        SetOutputStream (&std::cerr);
        SetErrorStream (&std::cerr);
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                // The adjusted time is in the run's own unit.
                times[run.benchmark_name()] = run.GetAdjustedRealTime()
                                              / benchmark::GetTimeUnitMultiplier (run.time_unit);
    }

    RunTimes times;
};

inline RunTimes runBenchmarks (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return reporter.times;
}

/** The time of the run whose name starts with this one (the options follow a slash). */
inline double timeOf (const RunTimes& times, const std::string& name)
{
    for (const auto& [runName, seconds] : times)
        if (runName == name || runName.rfind (name + "/", 0) == 0)
            return seconds;

    return 0.0;
}

inline void printFigure (const std::string& name, double value)
{
    std::cout << name << ": " << value << std::endl;
}

} // namespace tambrelo::bench
