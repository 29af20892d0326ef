// The tray's room: the StatusNotifierItem, its menu and icons, attention and the launcher entry.
// What the rest of the platform may ask of it.
#pragma once

namespace qv::platform::internal {

// The icon leaves the tray host, as a program that waits unseen does; nothing happens without
// an icon.
void withdraw_tray_icon();
// The icon registers with the tray host again after withdraw_tray_icon.
void restore_tray_icon();

}  // namespace qv::platform::internal
