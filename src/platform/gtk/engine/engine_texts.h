// What the user reads of the engine room: the notice the window shows while web processes wait.
#pragma once

#include <string>

namespace qv::platform::internal {

// The notice's name for screen readers; its text reads as it shows.
inline constexpr const char* failure_notice_name = "Попередження про збій переглядача вебсторінок";
// What the notice says while the next web process waits; `next_try` is a local clock time.
std::string waiting_notice(const std::string& next_try);

}  // namespace qv::platform::internal
