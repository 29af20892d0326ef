#include "platform_rules/page_zoom.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

// Levels are compared with some room, so a level written to a file and read back still counts
// as its step.
constexpr double same_level = 1e-6;

}  // namespace

double zoom_in(double level) {
  for (const double step : zoom_levels)
    if (step > level + same_level) return step;
  return zoom_levels.back();
}

double zoom_out(double level) {
  for (auto step = zoom_levels.rbegin(); step != zoom_levels.rend(); ++step)
    if (*step < level - same_level) return *step;
  return zoom_levels.front();
}

double usable_zoom(double remembered) {
  if (!std::isfinite(remembered) || remembered <= 0) return default_zoom;
  return std::clamp(remembered, zoom_levels.front(), zoom_levels.back());
}

}  // namespace qv
