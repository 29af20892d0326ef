// The quoting rule by which the host writes texts into the scripts it builds.
#pragma once

#include <string>
#include <string_view>

namespace qv {

std::string json_string_literal(std::string_view text);

}  // namespace qv
