// The page's calls to the window, carried by the web process's extension.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace qv::platform::host_calls {

// Runs the channel script the window handed over (`user_data`, a string) in each top-level
// document of the extension's pages.
void start(WebKitWebExtension* extension, const GVariant* user_data);

}  // namespace qv::platform::host_calls
