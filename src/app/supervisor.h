// The program runs as the child of a small supervisor, which starts it again when the engine
// ends it for a web process that could not even start. Each child is a new fork of a process
// that never ran the window shell, so it starts with the descriptors (an update's health socket
// among them), the environment, the signal mask and the file mask the program was started with,
// whatever the child before it did.
#pragma once

#include <functional>

#include "core/restart_note.h"

namespace qv {

// Runs `program` in a child process, and again in a new one each time it ends with
// restart_status, once the processes the old one left in its process group (the engine's) are
// ended and reaped. SIGTERM, SIGINT and SIGHUP are passed on to the program, which dies with the
// supervisor. Returns twice: in each child with what `program` returned, and in the supervisor
// with the exit status the program ended with for good; a program that a signal ended ends the
// supervisor by the same signal. Before any thread exists.
int supervise(const std::function<int(RestartNote& note)>& program);

}  // namespace qv
