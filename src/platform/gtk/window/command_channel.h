// The pages' calls to the host.
#pragma once

#include <string>

#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {

// The command channel of one web view: the calls its pages send through the web process's
// extension, which the navigation guard's loading gave the channel script.
void attach_command_channel(WebKitWebView* view, const std::string& window_label);

}  // namespace qv::platform::internal
