// The main window's room: the window and its operations, its web context and data, its theme,
// the minimised show, its state, local content (our scheme), the command channel, the question
// dialog and downloads. It builds the window from the rooms below it: page_tools/, navigation/
// and engine/. What the application and the other rooms may ask of it.
#pragma once

namespace qv::platform::internal {

// Before any thread: the engine's watch over the system's free memory reads /proc/meminfo a
// byte at a time every five seconds, a quarter of what the program costs hidden in the tray.
void stop_engine_memory_monitor();
// Window geometry kept across runs.
void save_window_states();

}  // namespace qv::platform::internal
