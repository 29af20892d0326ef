// The program's process is a small supervisor that runs the program in a child and starts it
// again after an engine failure (app/supervisor.h); a process that only answers (--version,
// --help) or hands its arguments to the instance that runs already is the program alone.
#include <exception>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "app/supervisor.h"
#include "core/config.h"
#include "platform/platform.h"

namespace {

bool runs_supervised(int argc, char** argv) {
  try {
    const qv::Config& config = qv::config();
    return !qv::informational_answer(argc, argv, config.identity) &&
           !qv::platform::instance_running(config);
  } catch (const std::exception&) {
    return false;  // the program itself says what is wrong
  }
}

int run_with(std::vector<std::string> arguments) {
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return qv::run(static_cast<int>(arguments.size()), pointers.data());
}

}  // namespace

int main(int argc, char** argv) {
  if (!runs_supervised(argc, argv)) return qv::run(argc, argv);
  const std::vector<std::string> launched(argv, argv + argc);
  return qv::supervise([&](qv::RestartNote& note) {
    if (note.failures == 0) return qv::run(argc, argv);
    return run_with(qv::restart_arguments(launched, note.hidden));
  });
}
