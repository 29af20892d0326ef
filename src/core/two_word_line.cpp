/*
 * Splits a line at its first space into two views of the caller's text, which must outlive them.
 */
#include "core/two_word_line.h"

namespace qv {
namespace {

bool is_word(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> parse_two_word_line(
    std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view first = text.substr(0, space);
  const std::string_view second = text.substr(space + 1);
  // The second half runs to the end, so "a b c\n" gives "b c", whose space is_word refuses.
  if (!is_word(first) || !is_word(second)) return std::nullopt;
  return std::pair{first, second};
}

}  // namespace qv
