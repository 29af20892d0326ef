// The tray's room: the StatusNotifierItem, its menu and icons, attention, the launcher entry and
// download progress. What the rest of the window shell may ask of it.
#pragma once

#include <webkit2/webkit2.h>

namespace qv::platform::internal {

// Reports a main-window download's progress to the host until it stops.
void watch_download_progress(WebKitDownload* download);

}  // namespace qv::platform::internal
