// The page zoom of the window: the levels Ctrl+plus and Ctrl+minus step through, as fractions
// of the page's own size.
#pragma once

#include <array>

namespace qv {

inline constexpr std::array<double, 13> zoom_levels = {0.3,  0.5, 0.67, 0.8, 0.9, 1.0, 1.1,
                                                       1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
inline constexpr double default_zoom = 1.0;

// The next level above or below; the ends of the range stay where they are. A level between two
// steps goes to the neighbouring step.
double zoom_in(double level);
double zoom_out(double level);

// A level read back from the state file, within the range of the steps; a value that is no
// usable number gives the default.
double usable_zoom(double remembered);

}  // namespace qv
