// A desktop notification server for tests: owns org.freedesktop.Notifications on the
// session bus, records every notification and can click one (its "default" action) or press
// one of its buttons.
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
  // Throws when the name cannot be owned. With `body_markup` the server says it reads bodies
  // as markup.
  explicit NotificationServer(bool body_markup = false);
  ~NotificationServer();
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  // Recorded as soon as they arrive, whether answered yet or not.
  std::vector<ReceivedNotification> received() const;
  // A slow server: from now on Notify is recorded but answered only by answer_held().
  void hold_replies();
  void answer_held();
  // Emits ActionInvoked(id, "default"), as a click on the notification does.
  void click(unsigned id);
  // Emits ActionInvoked(id, action), as a press on the notification's button of that action does.
  void invoke(unsigned id, const std::string& action);
  // Emits NotificationClosed(id), as when the user dismisses it.
  void close(unsigned id);
  // Reads a property of the tray item at "bus-name/path" over this server's connection. The
  // program answers it on its event loop, so by then it has handled the signals sent before.
  bool round_trip_to(const std::string& tray_item);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::test
