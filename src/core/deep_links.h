// Links of the program's own scheme and the cabinet page each one opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

std::optional<std::string> map_deep_link(std::string_view text);

}  // namespace qv
