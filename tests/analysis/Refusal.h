#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace quellmarks::live::test
{

/** The text of the std::invalid_argument the action throws, or "accepted". */
inline std::string refusalOf (const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::invalid_argument& e)
    {
        return e.what();
    }
    return "accepted";
}

} // namespace quellmarks::live::test
