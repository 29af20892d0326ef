// Which addresses belong to the cabinet or to our local content, and how an address
// text becomes a URL the main window may open. Pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "url/url.h"

namespace qv {

bool is_internal_url(const url::Url& url, const url::Url& base);
bool is_web_only_path(std::string_view path);
std::optional<url::Url> resolve_cabinet_url(std::string_view text, const url::Url& base);

// Removes leading and trailing Unicode white space from UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace qv
