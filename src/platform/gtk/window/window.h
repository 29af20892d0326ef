// The main window's room: its construction, navigation hooks, recovery of lost pages, state,
// local content, renderer choice, command channel, confinement of web content and downloads.
// What the rest of the window shell may ask of it.
#pragma once

namespace qv::platform::internal {

// Picks the engine's renderer for this machine; before any web view or thread exists.
void choose_renderer();
// Before the engine starts: what the program and its engine create is the user's alone, and the
// profile's folders (configuration, data, cache) are narrowed to the user.
void keep_profile_private();
// Window geometry kept across runs.
void save_window_states();

}  // namespace qv::platform::internal
