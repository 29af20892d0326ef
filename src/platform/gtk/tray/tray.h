// The tray's room: the StatusNotifierItem, its menu and icons, attention, the launcher entry and
// download progress. What the rest of the window shell may ask of it.
#pragma once

#include <webkit2/webkit2.h>

namespace qv::platform::internal {

// The icon leaves the tray host, as a program that waits unseen does; nothing happens without
// an icon.
void withdraw_tray_icon();
// The icon registers with the tray host again after withdraw_tray_icon.
void restore_tray_icon();

// Reports a main-window download's progress to the host until it stops.
void watch_download_progress(WebKitDownload* download);

}  // namespace qv::platform::internal
