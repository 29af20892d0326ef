// Byte-level helpers shared by the URL parser, the host parser and the form codec.
// Internal to qv_url: not part of the public interface.
#pragma once

#include <string>
#include <string_view>

namespace qv::url::detail {

inline bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_ascii_hex_digit(int c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
int hex_value(int c);  // of an ASCII hex digit

bool is_ascii(std::string_view text);
bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower_ascii);

// The percent-encode sets of the URL Standard. Every byte >= 0x80 is in all of them, so
// encoding UTF-8 byte by byte equals "UTF-8 percent-encode" of each code point.
enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);
// plus_as_space: a literal '+' decodes to a space, as form data wants.
std::string percent_decode(std::string_view bytes, bool plus_as_space = false);

// UTF-8 decoding as the Encoding Standard does it: each maximal ill-formed subsequence
// becomes U+FFFD, so the result is always valid UTF-8.
bool is_valid_utf8(std::string_view bytes);
std::string to_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace qv::url::detail
