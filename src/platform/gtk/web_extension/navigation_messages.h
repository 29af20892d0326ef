// The messages between the main window and the web process's navigation guard. The window
// decides every navigation; only the web process knows, before a request leaves, whether it is
// the main frame's own document, so the window tells it its refusals ahead of the request.
#pragma once

namespace qv::platform::navigation_messages {

// Window to page, before the navigation starts: (address, refused). Refused addresses never
// load as the main frame's document; in a frame only addresses of the web may.
inline constexpr const char* verdict = "qv-navigation-verdict";
// Page to window, when the main frame's document is about to be requested, or was held back:
// (address). The window decides again what the step means, so the verdict is not repeated.
inline constexpr const char* main_request = "qv-main-request";

// What a held-back request asks for instead: a scheme nobody serves, so it fails at once.
inline constexpr const char* held_back_address = "qv-held-back:";

}  // namespace qv::platform::navigation_messages
