// What the window and the navigation guard both read off a request: whether its address is a
// web address, and its fetch destination, which tells a document of the main frame ("document")
// from a frame's and from the resources a page uses.
#pragma once

#include <glib.h>
#include <libsoup/soup.h>

#include <cstring>

namespace qv::platform::request_facts {

inline bool is_web_address(const char* uri) {
  const char* scheme = g_uri_peek_scheme(uri);
  return scheme && (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
}

// The request's Sec-Fetch-Dest; nullptr when it carries none (requests to insecure hosts).
inline const char* fetch_destination(SoupMessageHeaders* headers) {
  return headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
}

}  // namespace qv::platform::request_facts
