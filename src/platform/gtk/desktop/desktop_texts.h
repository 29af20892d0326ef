// What the user reads of the desktop room, where the desktop shows it.
#pragma once

namespace qv::platform::internal {

// A notification's default action, which opens the window.
inline constexpr const char* notification_open_label = "Відкрити";
// Why the program holds the machine's sleep and shutdown back a moment, as logind lists it.
inline constexpr const char* sleep_delay_reason = "Зберігає стан вікна";

}  // namespace qv::platform::internal
