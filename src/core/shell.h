// The one shared state of the running program. Each field is guarded on its own:
// a lock is held for a single read, swap or lookup, never together with another.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/attention.h"

namespace qv {

template <typename T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Replaces the value; returns false (and changes nothing) when it was already equal.
  bool set_if_changed(T value) {
    std::lock_guard lock(mutex_);
    if (value_ == value) return false;
    value_ = std::move(value);
    return true;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  T take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, T{});
  }
  // One lookup or change in place, for values too large to copy out; fn must not call out.
  template <typename Fn>
  auto with_lock(Fn fn) {
    std::lock_guard lock(mutex_);
    return fn(value_);
  }
  template <typename Fn>
  auto with_lock(Fn fn) const {
    std::lock_guard lock(mutex_);
    return fn(std::as_const(value_));
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

using MonotonicClock = std::chrono::steady_clock;

struct PendingTarget {
  std::string url;
  MonotonicClock::time_point stored_at;
  bool operator==(const PendingTarget&) const = default;
};

struct Shell {
  Guarded<std::string> theme;
  Guarded<std::optional<PendingTarget>> pending_target;
  Guarded<std::set<std::filesystem::path>> downloads;
  std::atomic<bool> notice_shown{false};
  std::atomic<bool> quitting{false};
  AttentionTracker attention;
};

// A notification target is worth opening only while it is fresh.
inline constexpr std::chrono::seconds pending_target_max_age{299};

// Takes the pending target out (the field is empty afterwards) and returns it when at most
// 299 whole seconds old; a clock that went backwards counts as no time elapsed.
std::optional<std::string> take_pending_target(Shell& shell, MonotonicClock::time_point now);

// The process was started for log-in: "--hidden" as a whole argument, anywhere.
bool is_hidden_start(int argc, const char* const* argv);

}  // namespace qv
