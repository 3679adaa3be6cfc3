#pragma once

#include <stdexcept>

namespace quellmarks::live
{

/** Refuses input: throws std::invalid_argument with the text unless the condition holds. */
inline void requireOrThrow (bool condition, const char* text)
{
    if (! condition)
        throw std::invalid_argument (text);
}

} // namespace quellmarks::live
