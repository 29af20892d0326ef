// Addresses a navigation hands to the desktop (mail, telephone, refused web pages) start a
// program each. A page can navigate in a loop without the user doing anything, so hand-overs
// that no user's gesture asked for go at most one a second; the rest are dropped. Pure rule;
// the caller hands over and logs.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "core/shell.h"

namespace qv {

class HandOverThrottle {
 public:
  struct Verdict {
    bool hand_over = false;
    // Dropped hand-overs to report in one log line now, this one included; nullopt: none now.
    // A loop gets one line a second at most, which counts the drops it stands for.
    std::optional<std::size_t> log_dropped;
  };

  static constexpr std::chrono::seconds interval{1};

  Verdict decide(bool user_gesture, MonotonicClock::time_point now);

 private:
  std::optional<MonotonicClock::time_point> last_handed_;
  std::optional<MonotonicClock::time_point> last_logged_;
  std::size_t unlogged_ = 0;
};

}  // namespace qv
