// The program's entry routine: the one place that wires the modules together and to the
// platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/shell.h"

namespace qv {

int run(int argc, char** argv);

// The user's quit: close requests are no longer intercepted and the program ends with 0.
void quit_program(Shell& shell);
// Ctrl+Q in the window: quits as the tray's "Вийти" does while no tray host shows the icon,
// the only time that item is out of reach. True when it quit.
bool quit_by_shortcut(Shell& shell);

void on_second_instance(Shell& shell, const std::vector<std::string>& args);
// True prevents the exit: only the platform's own request (no code) while not quitting.
bool on_exit_requested(const Shell& shell, std::optional<int> code);

}  // namespace qv
