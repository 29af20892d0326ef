// The pages, scripts and style sheet the service serves. They are files under pages/,
// compiled in, so the service stays one executable that reads no file at run time.
// Templates among them mark each value to fill in as {{name}} (see fill()); single braces
// are literal text.
#pragma once

#include <string_view>

namespace qv::demo {

// The file at `name` below pages/, e.g. "test/probe.js". Names are fixed in the service's
// code, so an unknown one is a mistake there and throws std::logic_error.
std::string_view page_file(std::string_view name);

}  // namespace qv::demo
