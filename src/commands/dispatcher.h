// Maps a command name to its handler: quick commands run to completion on the calling
// (event-loop) thread; task commands run on the worker pool and answer when done.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "core/shell.h"
#include "core/worker_pool.h"
#include "platform/platform.h"

namespace qv {

using platform::CommandReply;
using Reply = std::shared_ptr<CommandReply>;

// One page call of a host command that passed the shape and permission checks.
struct CommandCall {
  std::string name;
  nlohmann::json args;  // an object
  std::string window_label;
};

struct CommandEntry {
  enum class Runs { AtOnce, AsTask };
  std::string_view name;
  Runs runs;
  // Reads its arguments first (an ArgumentError rejects the call), then answers the reply.
  void (*run)(Shell& shell, const nlohmann::json& args, const Reply& reply);
};

// Returns false when the name is not in the table (compared exactly). Whatever a command
// throws, at once or in its task, rejects its call.
bool dispatch_command(std::span<const CommandEntry> table, Shell& shell, const CommandCall& call,
                      Reply reply, WorkerPool& workers);

// Inside a catch block: the text that rejects a call whose handling threw. An argument error
// has its own text; anything else names the command (when known) and the failure.
std::string rejection_for_current_exception(std::string_view command);

}  // namespace qv
