// The main window's recovery from lost pages: failed loads of its document and the end of
// its web process go to the host, which says what to load instead.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/platform.h"

namespace qv::platform::internal {

void attach_page_recovery(WebKitWebView* view);

// What a load failure of the engine means, from its error.
LoadFailure load_failure_of(const GError* error);

}  // namespace qv::platform::internal
