#pragma once

#include <exception>

/** One line in the diagnostic log about a window step that failed; never throws. */
void logWindowFailure (const char* what, const char* reason) noexcept;

/** Runs a step of the window that the framework called (a tick, a click, a drag). Nothing
    it throws reaches the host: the diagnostic log gets the reason instead. */
template <typename Step> void runGuarded (const char* what, Step&& step) noexcept
{
    try
    {
        step();
    }
    catch (const std::exception& e)
    {
        logWindowFailure (what, e.what());
    }
    catch (...)
    {
        logWindowFailure (what, nullptr);
    }
}
