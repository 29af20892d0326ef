// Looks at and talks to the program's X windows the way a window manager would.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::test {

// Sends WM_DELETE_WINDOW, the close request of the window's title bar.
bool request_window_close(const std::string& window_id);
// A string property of the window, such as "_GTK_THEME_VARIANT"; nullopt when absent.
std::optional<std::string> window_string_property(const std::string& window_id,
                                                  const std::string& name);
// The colour of one pixel of the window as 0xRRGGBB.
std::optional<std::uint32_t> window_pixel(const std::string& window_id, int x, int y);
// The time of the user's last action in the window as a window manager reads it:
// _NET_WM_USER_TIME, on the window that _NET_WM_USER_TIME_WINDOW names when that one has it
// (toolkits put it there only for managers that read it there). 0 asks not to be given the
// focus when mapped; nullopt when the window has no such time.
std::optional<unsigned long> window_user_time(const std::string& window_id);

// The window manager's part in minimising, on a display that has no manager: takes the
// requests windows send to the root window (WM_CHANGE_STATE to IconicState), takes the window
// off the screen as a manager does, and remembers which windows asked; and which windows their
// program withdrew (hid), as it tells the manager.
class MinimizingWindowManager {
 public:
  MinimizingWindowManager();  // throws when the display cannot be opened
  ~MinimizingWindowManager();
  MinimizingWindowManager(const MinimizingWindowManager&) = delete;
  MinimizingWindowManager& operator=(const MinimizingWindowManager&) = delete;

  // The ids of the windows that asked, one entry per request.
  std::vector<std::string> minimized() const;
  // The ids of the windows withdrawn, one entry per withdrawal.
  std::vector<std::string> withdrawn() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> minimized_;
  std::vector<std::string> withdrawn_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace qv::test
