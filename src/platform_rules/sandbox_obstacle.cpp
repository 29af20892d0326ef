/*
 * Picks the first reason the sandbox cannot start: a missing helper, then a trial that did not end
 * in time, then one that ended with an error.
 */
#include "platform_rules/sandbox_obstacle.h"

#include <sstream>

namespace qv {
namespace {

// The last line a failed trial wrote: bubblewrap ends with why it gave up.
std::optional<std::string> last_line(const std::string& text) {
  std::istringstream lines(text);
  std::optional<std::string> last;
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(" \t\r");
    // A blank line leaves the earlier reason in place, so empty lines at the end do not hide it.
    if (start != std::string::npos)
      last = line.substr(start, line.find_last_not_of(" \t\r") + 1 - start);
  }
  return last;
}

}  // namespace

std::optional<std::string> sandbox_obstacle(const SandboxFacts& facts) {
  if (!facts.has_bubblewrap) return "bwrap is missing or cannot be run";
  if (!facts.has_dbus_proxy) return "xdg-dbus-proxy is missing or cannot be run";
  // Read only after both helper checks: a trial that was not run keeps its defaults, which look
  // like a success.
  const SandboxTrial& trial = facts.trial;
  if (!trial.answered)
    return "bwrap did not answer within " + std::to_string(sandbox_trial_deadline.count()) + " s";
  if (trial.exit_code == 0) return std::nullopt;
  if (auto reason = last_line(trial.errors)) return reason;
  return "bwrap failed with exit code " + std::to_string(trial.exit_code);
}

}  // namespace qv
