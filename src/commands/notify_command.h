// Desktop notifications that pages raise, and the cabinet page the user lands on when they
// come back to the program.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/shell.h"

namespace qv {

inline constexpr std::size_t notification_title_limit = 120;
inline constexpr std::size_t notification_body_limit = 240;

// The first `limit` code points of UTF-8 text. Each ill-formed sequence counts as one code
// point and becomes U+FFFD, so the result is always valid UTF-8 (which the notification bus
// insists on).
std::string first_code_points(std::string_view text, std::size_t limit);

// Keeps a cabinet link for the next time the user brings the program forward, unless they are
// looking at the main window already. A text that is not a cabinet address is dropped.
void remember_notification_target(Shell& shell, std::string_view url, bool main_in_front,
                                  MonotonicClock::time_point now);

// The desktop_notify command. The notification is sent without waiting for the service, so
// its failures are not reported. Unless the user is looking at the main window, the event waits
// for them on the tray icon and the launcher.
void desktop_notify(Shell& shell, std::string_view title, std::string_view body,
                    const std::optional<std::string>& url);

}  // namespace qv
