// Pages of the cabinet port. Each returns a whole HTML document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "demo-service/layout.h"
#include "demo-service/site.h"

namespace qv::demo {

std::string tenders_page(const CabinetView& view);
std::string tender_page(const CabinetView& view, const SiteUrls& urls, std::uint32_t id);
std::string funnel_page(const CabinetView& view);
std::string settings_page(const CabinetView& view);
std::string billing_page(const CabinetView& view, const SiteUrls& urls, bool paid);
std::string frame_host_page(const CabinetView& view, const SiteUrls& urls);

enum class LoginProblem { kNone, kMissingFields };
std::string login_page(bool signed_in, LoginProblem problem);

// `path` is the request path ("/docs" or below it); it is shown on the page.
std::string docs_page(std::string_view path);
// `name` is the part after "/legal/".
std::string legal_page(std::string_view name);
// `home_href` is where the "go back" link points on the site that answered.
std::string not_found_page(std::string_view home_href);

}  // namespace qv::demo
