// Whether a launch is the user's first of the program, asked before the process has a thread or
// a bus connection: the supervisor of the program that runs holds a lock in the user's runtime
// folder for as long as it runs. A launch that finds the lock taken only hands its arguments to
// that program and ends, and so needs no supervisor.
#pragma once

namespace qv {

struct InstanceLock {
  int fd = -1;  // held by this process; -1 when not
  bool held_by_another = false;
};

// Takes the lock named `name` in the user's runtime folder (the value of XDG_RUNTIME_DIR, or
// nullptr), without waiting. Without a runtime folder, or a lock file that cannot be opened,
// neither is known: the launch goes on as a first one.
InstanceLock take_instance_lock(const char* runtime_folder, const char* name);

}  // namespace qv
