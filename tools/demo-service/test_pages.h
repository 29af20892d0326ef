// Pages that let integration tests see inside the program's window: they report what
// they observe as requests to "/__report", which the request log records.
#pragma once

#include <httplib.h>

namespace qv::demo {

void install_test_routes(httplib::Server& server);

}  // namespace qv::demo
