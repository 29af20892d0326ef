// Listens on the session bus for launcher entry updates (com.canonical.Unity.LauncherEntry),
// as docks and task managers do, on a connection and thread of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

struct LauncherUpdate {
  std::string sender;  // unique bus name
  std::string path;
  std::string app_uri;
  // The properties sent; nullopt when absent or of another type.
  std::optional<std::int64_t> count;
  std::optional<bool> count_visible;
  std::optional<double> progress;
  std::optional<bool> progress_visible;
};

class LauncherListener {
 public:
  LauncherListener();  // throws std::runtime_error without a session bus
  ~LauncherListener();
  LauncherListener(const LauncherListener&) = delete;
  LauncherListener& operator=(const LauncherListener&) = delete;

  std::vector<LauncherUpdate> updates() const;
  // The entry's state as its Query method answers it, at the sender and path of an update.
  std::optional<LauncherUpdate> query(const LauncherUpdate& from) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::test
