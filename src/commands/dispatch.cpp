#include "commands/dispatch.h"

#include <string_view>

#include "commands/arguments.h"
#include "commands/info_commands.h"
#include "lib/app.h"

namespace qv {
namespace {

using Reply = std::shared_ptr<platform::CommandReply>;

// Quick commands run to completion on the event-loop thread and answer before returning.
void run_app_info(const nlohmann::json&, const Reply& reply) {
  reply->resolve(app_info(shell_state(), platform::autostart::is_enabled().value_or(false)));
}

void run_set_theme(const nlohmann::json& args, const Reply& reply) {
  const std::string theme = required_string("set_theme", args, "theme");
  set_theme(shell_state(), theme);
  reply->resolve(nullptr);
}

struct Command {
  std::string_view name;
  void (*run)(const nlohmann::json& args, const Reply& reply);
};

constexpr Command command_table[] = {
    {"app_info", run_app_info},
    {"set_theme", run_set_theme},
};

}  // namespace

bool handle_command(const platform::CommandCall& call, Reply reply) {
  for (const Command& command : command_table) {
    if (command.name != call.name) continue;
    try {
      command.run(call.args, reply);
    } catch (const ArgumentError& error) {
      reply->reject(error.what());
    }
    return true;
  }
  return false;
}

}  // namespace qv
