// The notification-area icon: the only way to quit, and a quick way back to the window.
#pragma once

#include <optional>
#include <string>

#include "lib/shell.h"

namespace qv {

std::optional<std::string> build_tray(Shell& shell);
void handle_tray_menu(Shell& shell, const std::string& item_id);
void handle_tray_click();

}  // namespace qv
