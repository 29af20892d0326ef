// Whether the engine's web process sandbox can start on this machine, from what the platform
// found out about it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qv {

// How a trial run of the sandbox ended.
struct SandboxTrial {
  bool answered = true;  // false: it had not ended by the deadline below and was stopped
  int exit_code = 0;     // 128 + the signal's number when a signal ended it
  std::string errors;    // what it wrote to its standard error
};
inline constexpr std::chrono::seconds sandbox_trial_deadline{3};
// What decides whether the engine's web process sandbox can start on this machine.
struct SandboxFacts {
  bool has_bubblewrap = false;
  bool has_dbus_proxy = false;
  SandboxTrial trial;  // run only where both helpers are there
};
// Why the sandbox cannot start; nullopt when it can.
std::optional<std::string> sandbox_obstacle(const SandboxFacts& facts);

}  // namespace qv
