// The main window's room: its construction, navigation hooks, recovery of lost pages, state,
// local content, renderer choice, command channel, confinement of web content and downloads.
// What the rest of the window shell may ask of it.
#pragma once

#include <functional>

namespace qv::platform::internal {

// First thing at start, before any thread: takes the failures in a row the supervisor carried
// into this start and takes over the engine's fatal launch failures.
void watch_engine_failures();
// Starts a trial run of the engine's kind of sandbox, once; read_sandbox_facts collects it, and
// waits for it no longer than sandbox_trial_deadline from this start. As early as possible, so
// that the trial runs while the program starts.
void start_sandbox_trial();
// Picks the engine's renderer for this machine; before any web view or thread exists.
void choose_renderer();
// Before any thread: the engine's watch over the system's free memory reads /proc/meminfo a
// byte at a time every five seconds, a quarter of what the program costs hidden in the tray.
void stop_engine_memory_monitor();
// Before any thread: the engine's spell checker reads its dictionaries, and keeps the words the
// user adds, in the program's own folder.
void give_spell_checker_own_folder();
// Before the engine starts: the profile's folders (configuration, data, cache) are the user's
// alone, so what the program and its engine keep in them is.
void keep_profile_private();
// Window geometry kept across runs.
void save_window_states();
// Runs `listener` each time the main window shows a page: a load of its document ended, and the
// host did not take it for a failure (a failed load shows the program's own offline view or the
// engine's error page instead, and that is no page of `uri`). Event-loop thread.
void on_main_page_shown(std::function<void(const char* uri)> listener);

}  // namespace qv::platform::internal
