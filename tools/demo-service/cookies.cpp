/*
 * Finds one cookie in a request header and formats the value of a Set-Cookie header. Names and
 * values are used as they stand, without any decoding or quoting.
 */
#include "demo-service/cookies.h"

namespace qv::demo {

namespace {

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name) {
  while (!cookie_header.empty()) {
    const size_t end = cookie_header.find(';');
    // For the last pair `end` is npos, and substr then takes the whole rest.
    const std::string_view pair = trim_spaces(cookie_header.substr(0, end));
    const size_t eq = pair.find('=');
    // A piece without "=" is skipped, and the first cookie with the name wins.
    if (eq != std::string_view::npos && trim_spaces(pair.substr(0, eq)) == name) {
      // Split at the first "=" only: "a=b=c" gives "b=c".
      return std::string(trim_spaces(pair.substr(eq + 1)));
    }
    if (end == std::string_view::npos) break;
    cookie_header.remove_prefix(end + 1);
  }
  return std::nullopt;
}

std::string set_cookie(std::string_view name, std::string_view value, CookieAttributes attributes) {
  std::string out = std::string(name) + "=" + std::string(value) + "; Path=/";
  // Tests whether a value is present, not whether it is nonzero, so 0 still writes Max-Age=0.
  if (attributes.max_age_seconds) out += "; Max-Age=" + std::to_string(*attributes.max_age_seconds);
  if (attributes.http_only) out += "; HttpOnly";
  out += "; SameSite=Lax";
  return out;
}

}  // namespace qv::demo
