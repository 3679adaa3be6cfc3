#pragma once

namespace quellmarks
{

/** The version text of the saved state, the diagnostic log and the VST3 classes. */
inline constexpr const char* productVersion = "2.0.1";

} // namespace quellmarks
