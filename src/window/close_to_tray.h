// Closing the main window keeps the program running; coming back to it opens the last
// notification's page.
#pragma once

#include <string>

#include "core/shell.h"
#include "platform/platform.h"

namespace qv {

// The user is back (the main window in front, or a notification opened): nothing waits unseen.
void mark_all_seen(Shell& shell);

// Returns true when the event (a close request) is cancelled.
bool handle_window_event(Shell& shell, const std::string& window_label,
                         platform::WindowEvent event);

}  // namespace qv
