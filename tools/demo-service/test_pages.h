// Pages that let integration tests see inside the program's window: they report what
// they observe as requests to "/__report", which the request log records.
#pragma once

#include <httplib.h>

#include "demo-service/test_controls.h"

namespace qv::demo {

// Check pages run scripts stored in `controls`, which must outlive the server.
void install_test_routes(httplib::Server& server, const TestControls& controls);

}  // namespace qv::demo
