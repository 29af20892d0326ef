// A page of memory a supervised program shares with its supervisor (app/supervisor.h): what the
// program leaves there when it ends to be started again, and what the next start finds.
#pragma once

#include <atomic>

namespace qv {

// The status a program ends with for its supervisor to start it again.
inline constexpr int restart_status = 75;
// Failures in a row are counted no further.
inline constexpr int most_failures_counted = 1000;

struct RestartNote {
  // Web processes that ended as they started, in a row: the program's count when it ended, and
  // the supervisor adds the one it starts the program again for.
  std::atomic<int> failures{0};
  // Whether the program's window was hidden when it ended.
  std::atomic<bool> hidden{false};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the note is read and written by two processes");

// The note of the supervisor the program runs under; nullptr without one.
inline RestartNote* restart_note = nullptr;

}  // namespace qv
