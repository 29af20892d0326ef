/*
 * Keeps an append-only list of events and serves it by long polling, where a cursor is the number
 * of events already seen. One mutex guards all state, and adding events or shutting down wakes the
 * waiting polls.
 */
#include "demo-service/device_feed.h"

#include <algorithm>

namespace qv::demo {

void DeviceFeed::add_events(const nlohmann::json& events) {
  {
    const std::lock_guard lock(mutex_);
    for (const nlohmann::json& event : events) events_.push_back(event);
  }
  changed_.notify_all();
}

FeedPage DeviceFeed::poll(long long since) {
  std::unique_lock lock(mutex_);
  const long long newest = static_cast<long long>(events_.size());
  // With 5 events stored, since -1 gives 5, 3 stays 3, and 9 is cut to 5.
  const long long after = since < 0 ? newest : std::min(since, newest);
  ++waiting_;
  // Releases the mutex while waiting. When the hold time runs out, the page is empty.
  changed_.wait_for(lock, hold_,
                    [&] { return stopping_ || static_cast<long long>(events_.size()) > after; });
  --waiting_;
  FeedPage page;
  for (auto i = static_cast<size_t>(after); i < events_.size(); ++i)
    page.items.push_back(events_[i]);
  page.cursor = static_cast<long long>(events_.size());
  return page;
}

void DeviceFeed::set_hold(std::chrono::milliseconds hold) {
  const std::lock_guard lock(mutex_);
  hold_ = hold;
}

void DeviceFeed::record_registration(nlohmann::json record) {
  const std::lock_guard lock(mutex_);
  registrations_.push_back(std::move(record));
}

void DeviceFeed::record_unregistration(nlohmann::json record) {
  const std::lock_guard lock(mutex_);
  unregistrations_.push_back(std::move(record));
}

nlohmann::json DeviceFeed::state() const {
  const std::lock_guard lock(mutex_);
  return {{"registrations", registrations_},
          {"unregistrations", unregistrations_},
          {"waiting_polls", waiting_}};
}

void DeviceFeed::shutdown() {
  {
    // Set under the lock, so a poll about to sleep cannot miss the wake-up.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    hold_ = std::chrono::milliseconds(0);
  }
  changed_.notify_all();
}

}  // namespace qv::demo
