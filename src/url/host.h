// The URL Standard's host parser. Internal to qv_url.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace qv::url::detail {

struct Host {
  HostKind kind = HostKind::None;
  std::string text;  // serialised
};

// input is valid UTF-8 and has already been cut out of the authority.
// is_opaque is true for non-special schemes.
std::optional<Host> parse_host(std::string_view input, bool is_opaque);

}  // namespace qv::url::detail
