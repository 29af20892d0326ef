// The notification feed of the cabinet account and the desktop devices registered for it.
// The fake has one account: every signed-in session sees the same feed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

namespace qv::demo {

struct FeedPage {
  nlohmann::json items = nlohmann::json::array();
  long long cursor = 0;
};

// Request handlers run on several threads, so every call is locked.
class DeviceFeed {
 public:
  // Appends event records; the cursor of an event is its position, counted from 1.
  void add_events(const nlohmann::json& events);
  // The events after `since`; a new device (since -1) starts after the newest one. When there
  // is nothing new the answer waits up to the hold time for an event, as a long poll does.
  FeedPage poll(long long since);
  void set_hold(std::chrono::milliseconds hold);

  void record_registration(nlohmann::json record);
  void record_unregistration(nlohmann::json record);
  // {"registrations":[…],"unregistrations":[…],"waiting_polls":n}
  nlohmann::json state() const;

  // Answers every waiting poll at once; later polls no longer wait.
  void shutdown();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
  std::vector<nlohmann::json> registrations_;
  std::vector<nlohmann::json> unregistrations_;
  std::chrono::milliseconds hold_{0};
  int waiting_ = 0;
  bool stopping_ = false;
};

}  // namespace qv::demo
