// Decides from what the engine knows about a caller (its window and the address of its
// top-level document) whether it may call a command. Nothing the page sends counts.
#pragma once

#include <string_view>
#include <vector>

#include "core/config.h"

namespace qv {

bool is_command_permitted(const std::vector<Grant>& grants, std::string_view window_label,
                          std::string_view caller_url, std::string_view command);

// A call counts only while the calling document (as our own channel script saw it) and the
// page the window shows (as the engine knows it) are of the same origin: a page that has
// navigated away by the time its call arrives is refused.
bool is_call_from_shown_document(std::string_view shown_url, std::string_view caller_url);

// The origin our shell serves its own pages under ("qvshell://localhost").
bool is_local_content_url(const url::Url& url);

// Our own pages hold the host's rights, so no web page may open them: a navigation into our
// scheme passes only while the window shows one of our pages, or nothing yet (the program's own
// start). Navigations elsewhere are not this rule's business.
bool may_enter_local_content(std::string_view shown_url, std::string_view target_url);

}  // namespace qv
