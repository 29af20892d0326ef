// Window geometry and page zoom kept across runs, by the window's label.
#pragma once

#include <string>

#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {

// The label a main window carries as its data for as long as it lives, a std::string: its
// signal handlers are handed it, the state's too.
inline constexpr const char* window_label_key = "qv-label";

// Both find the window's view in the registry: the window is registered first, and carries its
// label under window_label_key.
void restore_window_state(const std::string& label, GtkWindow* window);
void track_window_state(const std::string& label, GtkWindow* window);

}  // namespace qv::platform::internal
