// The navigation room: the main window's navigation hooks, which hand every step of a navigation
// of its document to the host, and the file of the navigation guard the engine loads into its
// web processes. What the window, the engine room and the updates may ask of it.
#pragma once

#include <functional>

#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {

// Has the engine load the web process's navigation guard, which also carries the command
// channel's calls; before any web process starts.
void load_navigation_guard(WebKitWebContext* context);
// The main window's policy decisions (our local content refused first, then the host's
// navigation rules), new-window requests and loads go to the host.
void attach_main_navigation(WebKitWebView* view);

// Whether the user's gesture started the latest navigation decided for the address: the guard's
// report and a failed load come later and name only the address.
bool navigation_started_by_gesture(const char* uri);
// The recovery's word on the main window's load under way: it failed before any of it showed,
// so it shows no page, whatever loads or shows instead.
void note_main_load_failed();
// Runs `listener` each time the main window shows a page: a load of its document ended, and the
// host did not take it for a failure (a failed load shows the program's own offline view or the
// engine's error page instead, and that is no page of `uri`). Event-loop thread.
void on_main_page_shown(std::function<void(const char* uri)> listener);

}  // namespace qv::platform::internal
