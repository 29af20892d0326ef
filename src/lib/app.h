// The program's entry routine and the hooks it installs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/shell.h"

namespace qv {

int run(int argc, char** argv);

// The state registered by `run`; ends the process when called before it exists.
Shell& shell_state();

// The user's quit: close requests are no longer intercepted and the program ends with 0.
void quit_program(Shell& shell);

void on_second_instance(const std::vector<std::string>& args, const std::string& cwd);
// True prevents the exit: only the shell's own request (no code) while not quitting.
bool on_exit_requested(const Shell& shell, std::optional<int> code);

}  // namespace qv
