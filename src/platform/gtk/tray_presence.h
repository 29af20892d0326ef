// Taking the tray icon off the panel for a while, as a program that waits unseen does.
#pragma once

namespace qv::platform::internal {

// The icon leaves the tray host; nothing happens without an icon.
void withdraw_tray_icon();
// The icon registers with the tray host again after withdraw_tray_icon.
void restore_tray_icon();

}  // namespace qv::platform::internal
