// The messages that carry the page's calls to the program through the web process's extension,
// and the program's answers back. Built from one program on both sides, like the guard's.
#pragma once

#include <glib.h>

#include <string>

namespace qv::platform::host_call_messages {

// Page to window: the call's text, as the host channel wrote it ("s").
inline constexpr const char* call = "qv-host-call";
// Window to page, as the reply to a call: the answer's text ("s").
inline constexpr const char* answer = "qv-host-answer";

// The text a message of this channel carries, or "" when it carries none.
inline std::string text_of(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return {};
  return g_variant_get_string(parameters, nullptr);
}

}  // namespace qv::platform::host_call_messages
