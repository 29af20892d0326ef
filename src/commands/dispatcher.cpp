#include "commands/dispatcher.h"

#include "commands/arguments.h"

namespace qv {
namespace {

void run_reporting_argument_errors(const CommandEntry& command, Shell& shell,
                                   const nlohmann::json& args, const Reply& reply) {
  try {
    command.run(shell, args, reply);
  } catch (const ArgumentError& error) {
    reply->reject(error.what());
  }
}

}  // namespace

bool dispatch_command(std::span<const CommandEntry> table, Shell& shell, const CommandCall& call,
                      Reply reply, WorkerPool& workers) {
  for (const CommandEntry& command : table) {
    if (command.name != call.name) continue;
    if (command.runs == CommandEntry::Runs::AtOnce) {
      run_reporting_argument_errors(command, shell, call.args, reply);
    } else {
      workers.post([command, &shell, args = call.args, reply = std::move(reply)] {
        run_reporting_argument_errors(command, shell, args, reply);
      });
    }
    return true;
  }
  return false;
}

}  // namespace qv
