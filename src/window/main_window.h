// The one main window and the three operations other parts of the program use on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Builds the window (invisible after a hidden start) and applies the stored theme.
std::optional<std::string> build_main_window(bool hidden, std::string_view theme);

// Callable from any thread; each does nothing when the window is missing.
void show_main();
void open_in_main(std::string_view address);
void run_in_main(const std::string& script);

// The network may be back (the machine woke, or the desktop saw the network return): the
// cabinet's feed asks for what it missed and the offline view retries, now.
void catch_up_after_network_return();

}  // namespace qv
