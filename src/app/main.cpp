// The program's process is a small supervisor that runs the program in a child and starts it
// again after an engine failure (app/supervisor.h); a process that only answers (--version,
// --help) or hands its arguments to the instance that runs already is the program alone.
//
// The supervisor is set up before the libraries' initialisers run: the engine's starts a thread
// of its own, and a process with threads can not be forked into a sound program.
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "app/instance_lock.h"
#include "app/supervisor.h"
#include "core/build_values.h"
#include "core/restart_note.h"
#include "core/update_health_channel.h"

namespace {

// The build's application identifier, or its service address made a file name; either names
// one program for the lock.
std::string instance_lock_name() {
  std::string name = *qv::build::app_id ? qv::build::app_id : qv::build::service_base_url;
  for (char& c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    if (!kept) c = '_';
  }
  return name;
}

// The C library has not taken in the environment yet.
const char* variable(char** environment, std::string_view name) {
  for (char** entry = environment; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
      return *entry + name.size() + 1;
  }
  return nullptr;
}

// A program an update starts is the user's program while the previous one, whose supervisor
// still holds the lock, waits for its report.
void start_supervisor(int argc, char** argv, char** environment) {
  if (qv::only_answers(argc, argv)) return;
  qv::InstanceLock lock;
  if (!variable(environment, qv::update_health_variable)) {
    lock = qv::take_instance_lock(variable(environment, "XDG_RUNTIME_DIR"),
                                  instance_lock_name().c_str());
    if (lock.held_by_another) return;
  }
  qv::restart_note = qv::run_under_supervisor(lock.fd);
}

[[gnu::section(".preinit_array"),
  gnu::used]] void (*const supervisor_first)(int, char**, char**) = start_supervisor;

int run_with(std::vector<std::string> arguments) {
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return qv::run(static_cast<int>(arguments.size()), pointers.data());
}

}  // namespace

int main(int argc, char** argv) {
  const qv::RestartNote* note = qv::restart_note;
  if (!note || note->failures == 0) return qv::run(argc, argv);
  return run_with(qv::restart_arguments({argv, argv + argc}, note->hidden));
}
