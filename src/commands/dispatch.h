// The host's command table: the names pages may call.
#pragma once

#include "commands/dispatcher.h"

namespace qv {

// Returns false when the name is not one of the host's commands.
bool handle_command(Shell& shell, const CommandCall& call, Reply reply);

}  // namespace qv
