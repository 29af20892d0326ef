// The notification-area icon: the only way to quit, and a quick way back to the window.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv {

// `quit` is the program's exit rule, owned by the entry routine.
struct TrayActions {
  std::function<void()> quit;
  std::function<void()> check_updates;
  std::function<void()> icon_shown;  // a tray host took the icon
};

std::optional<std::string> build_tray(const TrayActions& actions);
void handle_tray_menu(const TrayActions& actions, const std::string& item_id);
void handle_tray_click();

}  // namespace qv
