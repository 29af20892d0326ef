// The sandbox of the engine's web processes: its trial, and whether the pages run in it.
#pragma once

#include "platform/gtk/registry/registry.h"
#include "platform_rules/sandbox_obstacle.h"

namespace qv::platform::internal {

// Collects the sandbox's trial, started by start_sandbox_trial (or now).
SandboxFacts read_sandbox_facts();
// Before any web process starts: the sandbox on where it can start, else one warning line.
void confine_web_content(WebKitWebContext* context);

}  // namespace qv::platform::internal
