// The small records the updater keeps in files of their own: two words on one line,
// "<first> <second>\n", each of visible ASCII characters.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace qv {

// The two words of such a line; nothing for any other text.
std::optional<std::pair<std::string_view, std::string_view>> parse_two_word_line(
    std::string_view text);

}  // namespace qv
