// The window's light or dark theme: the user's choice, else the desktop's.
#pragma once

namespace qv::platform::internal {

// From now on the theme follows the desktop's colour scheme where the user chose none.
void follow_desktop_color_scheme();

}  // namespace qv::platform::internal
