// Strict UTF-8 decoding: the one decoder of the program, for URLs and for every other text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qv::url {

// One step of the Encoding Standard's UTF-8 decoder. Overlong forms, surrogates, values past
// U+10FFFF and cut-off sequences are ill-formed: they give no code point, and `length` covers
// the maximal ill-formed subsequence, which stands for one U+FFFD.
struct Utf8Step {
  std::optional<char32_t> code_point;
  std::size_t length;
};

// Decodes the sequence that starts at `at`, which must lie inside `bytes`.
Utf8Step decode_utf8_at(std::string_view bytes, std::size_t at);

}  // namespace qv::url
