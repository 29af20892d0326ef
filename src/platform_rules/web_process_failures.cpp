/*
 * Maps a run of failures to a growing wait, words that wait and recognises the messages of a
 * failed launch.
 */
#include "platform_rules/web_process_failures.h"

#include <array>

namespace qv {

using namespace std::chrono_literals;

std::chrono::seconds wait_before_web_process(int failures) {
  constexpr std::array<std::chrono::seconds, 3> steps{1s, 5s, 30s};
  constexpr int plain = 2;
  if (failures <= plain) return 0s;
  // The third failure is index 0: 3 gives 1 s, 5 gives 30 s, and from 6 on the index lies past the
  // table, which gives 5 minutes.
  const size_t step = static_cast<size_t>(failures - plain - 1);
  return step < steps.size() ? steps[step] : std::chrono::seconds(5min);
}

std::string wait_text(std::chrono::seconds wait) {
  // Only whole minutes are written as such: 300 s is "5 min", 90 s stays "90 s".
  if (wait >= 1min && wait % 1min == 0s)
    return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(wait).count()) + " min";
  return std::to_string(wait.count()) + " s";
}

bool is_web_process_launch_failure(std::string_view message) {
  // The process died before it told its id, or the sandbox's bus proxy did not start.
  return message.find("Unexpected short read from PID socket") != std::string_view::npos ||
         message.starts_with("Failed to fully launch dbus-proxy");
}

}  // namespace qv
