// What the engine's errors mean for the main window's recovery from lost pages.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/platform.h"

namespace qv::platform::internal {

// What a load failure of the engine means, from its error.
LoadFailure load_failure_of(const GError* error);

}  // namespace qv::platform::internal
