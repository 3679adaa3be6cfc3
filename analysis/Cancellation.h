#pragma once

#include <functional>
#include <stdexcept>

namespace quellmarks
{

/** Abandons a worker job whose request is no longer current. Never shown to the user. */
struct WorkCancelled : std::runtime_error
{
    WorkCancelled() : std::runtime_error ("Work cancelled") {}
};

/** True once the job's request has been cancelled or the worker is stopping.
    Cheap enough to call once per block of a long loop. */
using CancellationPredicate = std::function<bool()>;

inline void throwIfCancelled (const CancellationPredicate& isCancelled)
{
    if (isCancelled && isCancelled())
        throw WorkCancelled();
}

} // namespace quellmarks
