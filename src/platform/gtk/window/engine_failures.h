// Web processes that end before a page shows: a sandbox that cannot start, a missing library, a
// crashing extension or a driver fault. When a web process dies before it has even reported its
// id, the engine ends the whole program with a fatal log message, which cannot be returned from:
// the program then ends for its supervisor (app/supervisor.h) to start it again, as its window
// was, and from then on it runs its pages without the sandbox. Either way, a web process that
// keeps ending before a page shows is started again only after a growing wait, which the window
// shows.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/gtk/window/window_parts.h"

namespace qv::platform::internal {

// The wait before the next web process after `failures` in a row ended before a page showed:
// none for the first two, then 1 s, 5 s, 30 s and every 5 minutes.
std::chrono::seconds wait_before_web_process(int failures);
// "1 s", "30 s", "5 min".
std::string wait_text(std::chrono::seconds wait);
// Whether the engine's fatal message says that a web process ended as it started.
bool is_web_process_launch_failure(std::string_view message);
// What the window says while it waits; `next_try` is a local clock time.
std::string waiting_notice(const std::string& next_try);

// Before the context's first web process: after a start again for a web process that ended as
// it started, the pages run without the sandbox, and one line says so; else as usual.
void choose_confinement(WebKitWebContext* context);
// The page (the web view and what goes with it) under the notice the window shows while web
// processes wait; the window is the one whose visibility a start again keeps.
GtkWidget* with_failure_notice(GtkWindow* window, GtkWidget* page);
// During a wait a load of the view waits too (the latest one wins): true when it was held.
bool hold_load_while_waiting(WebKitWebView* view, const std::string& address);
// A load someone asked for ends the wait at once: true when it was loaded.
bool load_ending_wait(WebKitWebView* view, const std::string& address);
// The view's web process ended (not by the program): one more failure in a row, and a wait
// before the next one when they keep failing.
void note_web_process_ended();
// The window showed a page: once its web process has stayed a while, the failures in a row are
// forgotten. One that shows a page and ends a second later fails all the same.
void note_page_loaded();

}  // namespace qv::platform::internal
