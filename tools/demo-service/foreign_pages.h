// Pages of the foreign port, which stands in for outside sites and payment providers.
#pragma once

#include <string>

#include "demo-service/site.h"

namespace qv::demo {

std::string outside_page();
// Its "Сплатити" button returns to the cabinet's tariffs as a paid order.
std::string payment_page(const SiteUrls& urls);
// Embeds the cabinet's tender list, so the cabinet runs inside a foreign frame.
std::string framing_page(const SiteUrls& urls);

}  // namespace qv::demo
