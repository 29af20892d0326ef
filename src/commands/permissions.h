// Decides from what the engine knows about a caller (its window and the address of its
// top-level document) whether it may call a command. Nothing the page sends counts.
#pragma once

#include <string_view>
#include <vector>

#include "lib/config.h"

namespace qv {

bool is_command_permitted(const std::vector<Grant>& grants, std::string_view window_label,
                          std::string_view caller_url, std::string_view command);

// The origin our shell serves its own pages under ("qvshell://localhost").
bool is_local_content_url(const url::Url& url);

}  // namespace qv
