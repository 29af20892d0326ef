// Reading the Cookie request header and writing Set-Cookie values.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::demo {

// Value of cookie `name` in a Cookie header ("a=1; b=2"), if present.
std::optional<std::string> cookie_value(std::string_view cookie_header, std::string_view name);

struct CookieAttributes {
  bool http_only = false;
  std::optional<int> max_age_seconds;  // none: a session cookie; 0: delete it
};

// A Set-Cookie value for the whole site (Path=/), SameSite=Lax like the real cabinet.
std::string set_cookie(std::string_view name, std::string_view value, CookieAttributes attributes);

}  // namespace qv::demo
