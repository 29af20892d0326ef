// Where the two fake sites can be reached; pages link across them.
#pragma once

#include <string>
#include <string_view>

namespace qv::demo {

struct SiteUrls {
  std::string cabinet;  // origin of the cabinet, e.g. "http://127.0.0.1:18470"
  std::string foreign;  // origin of the foreign site, e.g. "http://127.0.0.1:18471"
};

// Origin that a browser on this machine uses to reach a server bound to `bind_address`:
// a wildcard address is reached through loopback, and IPv6 literals need brackets.
std::string origin_for(std::string_view bind_address, int port);

}  // namespace qv::demo
