// Which page answers which request, on each of the two ports.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <string_view>

#include "demo-service/sessions.h"
#include "demo-service/site.h"

namespace qv::demo {

struct ThemeSelection {
  std::string_view theme;   // "system", "light" or "dark"
  bool from_query = false;  // the page was asked to switch, so the choice is stored in a cookie
};

// A valid ?theme= wins over the qv_theme cookie; anything unknown falls back to "system".
ThemeSelection select_theme(std::optional<std::string_view> query_value,
                            std::optional<std::string_view> cookie_value);

// The handlers keep references to `urls` and `sessions`: both must outlive the server.
void install_cabinet_routes(httplib::Server& server, const SiteUrls& urls, SessionStore& sessions);
void install_foreign_routes(httplib::Server& server, const SiteUrls& urls);

}  // namespace qv::demo
