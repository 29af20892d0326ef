// The tray icon's menu, exported over com.canonical.dbusmenu so that tray hosts draw it themselves.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qv::platform::internal {

// Exports the menu at the object path on the session bus; on_click gets an entry's id on the
// event-loop thread.
void export_tray_menu(const char* object_path, std::vector<TrayMenuEntry> entries,
                      std::function<void(const std::string& item_id)> on_click);

// Event-loop thread only; does nothing for an unknown id or an entry that is not a check item.
void set_tray_menu_item_checked(const std::string& item_id, bool checked);

}  // namespace qv::platform::internal
