// The main window's downloads: where they go, their links, and how far they are.
#pragma once

#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {

// Hands the main window's downloads on the context to the host's download hooks.
void watch_downloads(WebKitWebContext* context);
// The main window's download links that the user clicked go to the platform, which downloads
// each one; `host_world` is the script world of the program's own scripts.
void take_download_links(WebKitUserContentManager* manager, const char* host_world);
// Reports a main-window download's progress to the host until it stops.
void watch_download_progress(WebKitDownload* download);

}  // namespace qv::platform::internal
