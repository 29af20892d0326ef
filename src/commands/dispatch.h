// The host's command table: names pages may call, their arguments and answers.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace qv {

// Returns false when the name is not one of the host's commands.
bool handle_command(const platform::CommandCall& call,
                    std::shared_ptr<platform::CommandReply> reply);

}  // namespace qv
