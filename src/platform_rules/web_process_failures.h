// Web processes that keep ending before a page shows: how long the next one waits, and which of
// the engine's fatal messages mean such an end.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace qv {

// The wait before the next web process after `failures` in a row ended before a page showed:
// none for the first two, then 1 s, 5 s, 30 s and every 5 minutes.
std::chrono::seconds wait_before_web_process(int failures);
// "1 s", "30 s", "5 min".
std::string wait_text(std::chrono::seconds wait);
// Whether the engine's fatal message says that a web process ended as it started.
bool is_web_process_launch_failure(std::string_view message);

}  // namespace qv
