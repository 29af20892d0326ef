// Where a window remembered from an earlier session goes on the monitors it finds now.
#pragma once

#include <span>

namespace qv {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// A window that lies within one of the work areas stays where it is. Any other goes onto the work
// area it overlaps most, or onto the first one (the primary monitor's) when it overlaps none,
// keeping its size where that fits and shrinking to the work area where not. Without work areas
// nothing is known, and the window stays.
Rect place_on_work_areas(const Rect& window, std::span<const Rect> work_areas);

}  // namespace qv
