// The messages that carry the page's calls to the program through the web process's extension,
// and the program's answers back. Built from one program on both sides, like the guard's.
#pragma once

namespace qv::platform::host_call_messages {

// Page to window: the call's text, as the host channel wrote it ("s").
inline constexpr const char* call = "qv-host-call";
// Window to page, as the reply to a call: the answer's text ("s").
inline constexpr const char* answer = "qv-host-answer";

}  // namespace qv::platform::host_call_messages
