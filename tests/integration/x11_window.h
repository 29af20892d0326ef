// Looks at and talks to the program's X windows the way a window manager would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::test {

// Sends WM_DELETE_WINDOW, the close request of the window's title bar.
bool request_window_close(const std::string& window_id);
// A string property of the window, such as "_GTK_THEME_VARIANT"; nullopt when absent.
std::optional<std::string> window_string_property(const std::string& window_id,
                                                  const std::string& name);
// The colour of one pixel of the window as 0xRRGGBB.
std::optional<std::uint32_t> window_pixel(const std::string& window_id, int x, int y);

}  // namespace qv::test
