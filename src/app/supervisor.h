// The program runs as the child of a small supervisor, which starts it again when the engine
// ends it for a web process that could not even start. Each child is a new fork of a process
// that never ran the window code, so it starts with the descriptors (an update's health socket
// among them), the environment, the signal mask and the file mask the program was started with,
// whatever the child before it did.
#pragma once

#include "core/restart_note.h"

namespace qv {

// Runs the rest of the program in a child process, and again in a new one each time it ends with
// restart_status, once the processes the old one left in its process group (the engine's) are
// ended and reaped. SIGTERM, SIGINT and SIGHUP are passed on to the program, which dies with the
// supervisor. Returns only in each child, with the note the supervisor keeps, or with nullptr
// in this process when no supervisor can be set up; the supervisor itself ends as the program ended
// for good, by the same signal when one ended it. The child closes `instance_lock` (unless
// negative), which the supervisor holds. Before any thread exists.
RestartNote* run_under_supervisor(int instance_lock);

}  // namespace qv
