#pragma once

// Runs the registered benchmarks with the console table on stderr, and prints the figures
// on stdout as "name: value" lines, each after a line "# name: what it measures".
//
// The machine the figures come from is often shared, so a figure is never one long timing:
// each program runs with a fixed address layout (fixAddressLayout) in three processes one
// after the other (figuresOverProcesses); in each, InterleavedRounds runs the cases of a
// comparison in many short rounds, every case once a round; a figure is the median over
// the processes of the medians over the rounds, which a busy phase of the machine shifts
// little.

#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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
                times[run.benchmark_name()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier (run.time_unit);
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

inline void printFigure (const std::string& name, double value, const std::string& whatItMeasures)
{
    std::cout << "# " << name << ": " << whatItMeasures << "\n" << name << ": " << value << std::endl;
}

/** The middle value (the mean of the two middle ones for an even count); 0 for none. */
inline double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

/** Minor page faults of this process so far: pages touched for the first time. */
inline long minorPageFaults()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

/** Starts this program again, once, with the address layout fixed (no randomisation), and
    returns in that second run; returns at once when the layout is already fixed or cannot
    be. The same code can run at very different speeds in two random layouts (the stack
    and the buffers then alias differently in the caches): the capture callback took 300 ns
    a block in most runs and 580 ns in others, a difference that would move a figure from
    run to run more than any change of the code. */
inline void fixAddressLayout (char** argv)
{
    const int current = personality (0xffffffff);

    if (current == -1 || (current & ADDR_NO_RANDOMIZE) != 0)
        return;

    if (personality (static_cast<unsigned long> (current) | ADDR_NO_RANDOMIZE) == -1)
        return;

    execv ("/proc/self/exe", argv);
    std::cerr << "bench: cannot fix the address layout; the figures may vary more" << std::endl;
}

/** Keeps this process, and the processes it starts, on the core it runs on now. On a
    virtual machine one core can run at half the speed of another for minutes (its host
    core is shared); a process timed beside a program it starts (aubio) on another core
    would compare two speeds of the machine, not two programs. Only for single-threaded
    measurements. */
inline void pinToCurrentCore()
{
    const int core = sched_getcpu();
    if (core < 0)
        return;

    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (core, &one);
    if (sched_setaffinity (0, sizeof (one), &one) != 0)
        std::cerr << "bench: cannot keep to one core; a ratio to a program it starts may vary more" << std::endl;
}

/** Runs this program as `count` child processes, one after the other, and prints the
    median of each of their figures; returns only in a child. Some costs are decided once a
    process (where its memory landed, which core it ran on) and split the runs of one
    program into fast and slow ones; a median over processes is the remedy. */
inline void figuresOverProcesses (char** argv, int count)
{
    constexpr auto marker = "TAMBRELO_BENCH_PROCESS";
    if (std::getenv (marker) != nullptr)
        return;
    setenv (marker, "1", 1);

    std::vector<std::string> names;
    std::map<std::string, std::string> descriptions;
    std::map<std::string, std::vector<double>> values;

    for (int i = 0; i < count; ++i)
    {
        int out[2];
        if (pipe (out) != 0)
            throw std::runtime_error ("bench: no pipe");

        const auto child = fork();
        if (child == 0)
        {
            dup2 (out[1], STDOUT_FILENO);
            close (out[0]);
            close (out[1]);
            execv ("/proc/self/exe", argv);
            _exit (127);
        }
        close (out[1]);

        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read (out[0], buffer, sizeof (buffer))) > 0;)
            text.append (buffer, static_cast<size_t> (n));
        close (out[0]);

        int status = 0;
        if (child < 0 || waitpid (child, &status, 0) != child || !WIFEXITED (status) || WEXITSTATUS (status) != 0)
        {
            std::cerr << "bench: a measuring process failed" << std::endl;
            std::exit (1);
        }

        std::istringstream lines (text);
        for (std::string line; std::getline (lines, line);)
        {
            const auto colon = line.find (": ");
            if (colon == std::string::npos)
                continue;

            auto name = line.substr (0, colon);
            const auto value = line.substr (colon + 2);

            if (name.rfind ("# ", 0) == 0)
                descriptions[name.erase (0, 2)] = value;
            else
            {
                if (values.count (name) == 0)
                    names.push_back (name);
                values[name].push_back (std::stod (value));
            }
        }
    }

    for (const auto& name : names)
        printFigure (name, median (values[name]),
                     descriptions[name] + " (median of " + std::to_string (count) + " processes)");
    std::exit (0);
}

/** Cases timed in rounds: every round runs each case once, in the order of the round
    before reversed, so that neither case always runs first and a slow phase of the
    machine lands on all of them alike. */
class InterleavedRounds
{
public:
    struct Case
    {
        std::string name;
        std::function<void()> run;
    };

    explicit InterleavedRounds (std::vector<Case> casesToRun) : cases (std::move (casesToRun))
    {
        for (const auto& c : cases)
            samples[c.name];
    }

    /** Every case once, untimed: files into the page cache, buffers allocated. A case
        faster than minimumSeconds then runs that many times over a round, so that a round
        is long against the clock's resolution; its times stay per run. */
    void warmUp (double minimumSeconds = 0.0)
    {
        for (auto& c : cases)
        {
            const auto start = std::chrono::steady_clock::now();
            c.run();
            const auto once = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            repeats[c.name] = once > 0.0 && once < minimumSeconds ? static_cast<int> (minimumSeconds / once) + 1 : 1;
        }
    }

    void runRound()
    {
        const auto time = [this] (Case& c)
        {
            const auto n = repeats.count (c.name) != 0 ? repeats[c.name] : 1;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i)
                c.run();
            const auto end = std::chrono::steady_clock::now();
            samples[c.name].push_back (std::chrono::duration<double> (end - start).count() / n);
        };

        if (rounds++ % 2 == 0)
            std::for_each (cases.begin(), cases.end(), time);
        else
            std::for_each (cases.rbegin(), cases.rend(), time);
    }

    /** The seconds of every round of one case, in round order. */
    const std::vector<double>& seconds (const std::string& name) const
    {
        const auto found = samples.find (name);
        if (found == samples.end())
            throw std::logic_error ("bench: no case " + name);
        return found->second;
    }

    double medianSeconds (const std::string& name) const { return median (seconds (name)); }

    /** a's time over b's in each round, in round order. */
    std::vector<double> ratios (const std::string& a, const std::string& b) const
    {
        const auto& x = seconds (a);
        const auto& y = seconds (b);
        std::vector<double> out;
        for (size_t i = 0; i < std::min (x.size(), y.size()); ++i)
            out.push_back (x[i] / y[i]);
        return out;
    }

    double medianRatio (const std::string& a, const std::string& b) const { return median (ratios (a, b)); }

    /** How well the median ratio holds within this run: the rounds cut into five
        consecutive groups, the largest over the smallest of their median ratios. */
    double ratioSpread (const std::string& a, const std::string& b) const
    {
        const auto all = ratios (a, b);
        constexpr size_t groups = 5;
        if (all.size() < groups)
            return 0.0;

        std::vector<double> groupMedians;
        for (size_t g = 0; g < groups; ++g)
            groupMedians.push_back (median (
                {all.begin() + (long)(g * all.size() / groups), all.begin() + (long)((g + 1) * all.size() / groups)}));

        return *std::max_element (groupMedians.begin(), groupMedians.end()) /
               *std::min_element (groupMedians.begin(), groupMedians.end());
    }

private:
    std::vector<Case> cases;
    std::map<std::string, std::vector<double>> samples;
    std::map<std::string, int> repeats;
    int rounds = 0;
};

/** A benchmark's body: a round of the cases each iteration, `itemsPerRound` items each. */
inline void runRounds (benchmark::State& state, InterleavedRounds& rounds, int64_t itemsPerRound)
{
    for (auto _ : state)
        rounds.runRound();

    state.SetItemsProcessed (state.iterations() * itemsPerRound);
}

} // namespace tambrelo::bench
