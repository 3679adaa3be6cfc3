// A job's error text that cannot be stored still ends as an error result, and the worker
// goes on. Needs the failing allocation of this program, so a plain build only.

#include "AllocationFailure.h"
#include "analysis/OfflineAnalysis.h"
#include "plugin/CapturedBasis.h"
#include "plugin/LiveBetaWorker.h"
#include "plugin/TempFile.h"
#include "support/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace
{
using namespace quellmarks;

/** An exception whose text takes an allocation to store, and whose reading makes that
    allocation fail, as when memory runs out just as the job ends. */
struct ExhaustingError : std::exception
{
    const char* what() const noexcept override
    {
        failNextAllocationOnThisThread();
        return "a refusal much too long for a string's own storage";
    }
};

std::optional<beta::LiveBetaResult> waitForResult (beta::LiveBetaWorker& worker)
{
    for (int i = 0; i < 20'000; ++i)
    {
        if (auto result = worker.takeResult())
            return result;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return std::nullopt;
}

/** A regeneration request: the job reads the kept analysis's input before it writes any file. */
beta::LiveBetaRequest regeneration (uint64_t id)
{
    beta::LiveBetaRequest request;
    request.id = id;
    request.basis = std::make_shared<const beta::CapturedBasis> (beta::TempFile::create (".wav"),
                                                                 std::make_shared<live::OfflineAnalysis>());
    return request;
}

using WorkerErrorText = PrivateTempFolder;
} // namespace

TEST_F (WorkerErrorText, AnErrorTextThatCannotBeStoredBecomesAShortFixedOne)
{
    if (!allocationsCanFail())
        GTEST_SKIP() << "the sanitizers replace the allocation functions themselves";

    auto failing = true;
    auto stages = beta::GenerationStages::linked();
    stages.analysisInput = [&failing] (const beta::GenerationStages::AnalysisHandle&) -> live::OfflineAnalysisInput
    {
        if (failing)
            throw ExhaustingError();
        throw std::runtime_error ("kept analysis unreadable");
    };

    beta::LiveBetaWorker worker ({}, stages);

    worker.submit (regeneration (worker.cancel()));
    const auto first = waitForResult (worker);
    ASSERT_TRUE (first);
    EXPECT_EQ (first->error, "Out of memory");

    // The thread lives on and serves the next request as usual.
    failing = false;
    worker.submit (regeneration (worker.cancel()));
    const auto second = waitForResult (worker);
    ASSERT_TRUE (second);
    EXPECT_EQ (second->error, "kept analysis unreadable");
}
