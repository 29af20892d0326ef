// A desktop notification server for tests: owns org.freedesktop.Notifications on the
// session bus, records every notification and can click one (its "default" action).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qv::test {

struct ReceivedNotification {
  unsigned id = 0;
  std::string app_name;
  std::string summary;
  std::string body;
  std::vector<std::string> actions;
};

class NotificationServer {
 public:
  NotificationServer();  // throws when the name cannot be owned
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  std::vector<ReceivedNotification> received() const;
  // Emits ActionInvoked(id, "default"), as a click on the notification does.
  void click(unsigned id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::test
