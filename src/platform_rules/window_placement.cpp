/*
 * Puts a remembered window back on the monitors by measuring how much of it each work area covers.
 * A window that one area holds whole is returned untouched. Otherwise the area sharing the most
 * with it is chosen, the size is cut to that area first, and the position is then shifted using
 * the reduced size.
 */
#include "platform_rules/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace qv {
namespace {

// Remembered values come from a file, so edges are summed without overflowing.
std::int64_t overlap_along(std::int64_t start, std::int64_t length, std::int64_t area_start,
                           std::int64_t area_length) {
  const std::int64_t from = std::max(start, area_start);
  const std::int64_t to = std::min(start + length, area_start + area_length);
  // Ranges that lie apart give a negative length; without the floor, two of them would multiply
  // into a positive overlap.
  return std::max<std::int64_t>(0, to - from);
}

std::int64_t overlap(const Rect& window, const Rect& area) {
  return overlap_along(window.x, window.width, area.x, area.width) *
         overlap_along(window.y, window.height, area.y, area.height);
}

bool lies_within(const Rect& window, const Rect& area) {
  // The shared part cannot be larger than the window, so equal areas mean nothing sticks out.
  return overlap(window, area) == std::int64_t{window.width} * window.height;
}

const Rect& most_overlapped(const Rect& window, std::span<const Rect> work_areas) {
  // Needs at least one area, which the caller checks. The comparison below is strict, so the
  // earlier area wins a tie, and the first one stays when none overlaps.
  const Rect* best = &work_areas.front();
  std::int64_t best_overlap = 0;
  for (const Rect& area : work_areas) {
    if (const std::int64_t shared = overlap(window, area); shared > best_overlap) {
      best = &area;
      best_overlap = shared;
    }
  }
  return *best;
}

// `length` fits into the area here, so the window's far edge can stay inside as well.
int clamp_along(int start, int length, int area_start, int area_length) {
  // With start 1800, length 800 and an area from 0 to 1920, the limit is 1120 and the window moves
  // there. std::clamp needs its lower bound not above the upper, which holds only once the length
  // has been cut to the area.
  return static_cast<int>(
      std::clamp<std::int64_t>(start, area_start, std::int64_t{area_start} + area_length - length));
}

}  // namespace

Rect place_on_work_areas(const Rect& window, std::span<const Rect> work_areas) {
  if (work_areas.empty()) return window;
  for (const Rect& area : work_areas)
    if (lies_within(window, area)) return window;
  const Rect& area = most_overlapped(window, work_areas);
  Rect placed;
  placed.width = std::min(window.width, area.width);
  placed.height = std::min(window.height, area.height);
  placed.x = clamp_along(window.x, placed.width, area.x, area.width);
  placed.y = clamp_along(window.y, placed.height, area.y, area.height);
  return placed;
}

}  // namespace qv
