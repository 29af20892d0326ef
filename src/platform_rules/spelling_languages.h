// The languages text fields are spell-checked in.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace qv {

// The desktop's languages (its locale names in order of preference, such as "uk_UA.UTF-8",
// "de", "C"), then Ukrainian and English, which are always there: each once, written as
// dictionaries are named ("uk_UA"). A bare language goes when a name with its country is there.
std::vector<std::string> spelling_languages(std::span<const std::string> desktop_names);

}  // namespace qv
