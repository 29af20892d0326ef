// The main window's web context: where the cabinet's data lives, and what every web process of
// the window starts with.
#pragma once

#include "platform/gtk/registry/registry.h"

namespace qv::platform::internal {

// Made on the first call, before the first web view.
WebKitWebContext* main_web_context();

}  // namespace qv::platform::internal
