// The engine room: what the window layer does about the engine itself. Web processes that end as
// they start (the program's side of its supervisor), pages the engine loses, the sandbox's trial
// and the confinement of web content, and the renderer's choice. What the window and the
// application may ask of it.
#pragma once

#include <string>

#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {

// First thing at start, before any thread: takes the failures in a row the supervisor carried
// into this start and takes over the engine's fatal launch failures. `keep_user_state` runs
// before the program ends to be started again, as it would on a quit.
void watch_engine_failures(void (*keep_user_state)());
// Starts a trial run of the engine's kind of sandbox, once; the confinement collects it, and
// waits for it no longer than sandbox_trial_deadline from this start. As early as possible, so
// that the trial runs while the program starts.
void start_sandbox_trial();
// Picks the engine's renderer for this machine; before any web view or thread exists.
void choose_renderer();
// Before the engine starts: the profile's folders (configuration, data, cache) are the user's
// alone, so what the program and its engine keep in them is.
void keep_profile_private();

// Before the context's first web process: after a start again for a web process that ended as
// it started, the pages run without the sandbox, and one line says so; else the sandbox is on
// where it can start, or one warning line says why not.
void choose_confinement(WebKitWebContext* context);
// Every permission a page asks for is refused, and queries answer that it is denied.
void refuse_permission_requests(WebKitWebView* view);
// Failed loads of the main window's document and the end of its web process go to the host,
// which says what to load instead.
void attach_page_recovery(WebKitWebView* view);

// The page (the web view and what goes with it) under the notice the window shows while web
// processes wait; the window is the one whose visibility a start again keeps.
GtkWidget* with_failure_notice(GtkWindow* window, GtkWidget* page);
// Failures carried into this start wait before the window's first web process: called before
// its first load, which may come before the window, and its notice, are built.
void wait_after_carried_failures();
// During a wait a load of the view waits too (the latest one wins): true when it was held.
bool hold_load_while_waiting(WebKitWebView* view, const std::string& address);
// A load someone asked for ends the wait at once: true when it was loaded.
bool load_ending_wait(WebKitWebView* view, const std::string& address);

}  // namespace qv::platform::internal
