// The program's own copy of a spelling dictionary, where the system's would hide misspellings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// A hunspell affix file without its input conversions that turn letters into digits, its other
// conversions kept (apostrophes, say). Debian's Ukrainian dictionary turns every Latin letter into
// "0": a Latin word then reads as a number, which hunspell takes as correct, and since a word is
// correct when any dictionary takes it, no English misspelling would ever be flagged. nullopt when
// the file has no such conversion and can be used as it is.
std::optional<std::string> affix_without_letters_as_digits(std::string_view affix);

}  // namespace qv
