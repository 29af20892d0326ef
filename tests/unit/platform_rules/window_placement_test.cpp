/*
 * Checks how a remembered window rectangle is fitted to the monitors present now. The window goes
 * to the work area it overlaps most, is shrunk if it is larger than that area, and is then moved
 * no further than needed to lie inside. Work areas leave out panels, which is why the single
 * screen below starts at y 32.
 */
#include "platform_rules/window_placement.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace qv {

// Found by argument lookup, so it stays beside Rect's namespace.
void PrintTo(const Rect& r, std::ostream* os) {
  *os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

namespace {

TEST(PlaceOnWorkAreas, OneMonitorWithATopPanel) {
  const std::vector<Rect> screen = {{0, 32, 1600, 968}};
  struct Case {
    const char* what;
    Rect remembered;
    Rect placed;
  };
  // The area ends at x 1600 and y 1000. The window at 2000, 1200 therefore goes to 1600 - 800 =
  // 800 and 1000 - 600 = 400. Width and height are limited separately, so "wider only" keeps its
  // height and its y. In "far away" x plus width is more than an int holds, so the edges cannot be
  // computed in plain int.
  const Case cases[] = {
      {"inside", {100, 100, 800, 600}, {100, 100, 800, 600}},
      {"filling the work area", {0, 32, 1600, 968}, {0, 32, 1600, 968}},
      {"partly off the left", {-200, 100, 800, 600}, {0, 100, 800, 600}},
      {"partly off the right", {1000, 100, 800, 600}, {800, 100, 800, 600}},
      {"under the panel", {100, 0, 800, 600}, {100, 32, 800, 600}},
      {"partly off the bottom", {100, 700, 800, 600}, {100, 400, 800, 600}},
      {"on a monitor that is gone", {2000, 1200, 800, 600}, {800, 400, 800, 600}},
      {"far away", {INT_MAX - 10, INT_MIN + 10, 800, 600}, {800, 32, 800, 600}},
      {"larger than the work area", {-50, -50, 2000, 1200}, {0, 32, 1600, 968}},
      {"wider only", {300, 100, 1700, 600}, {0, 100, 1600, 600}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(place_on_work_areas(c.remembered, screen), c.placed) << c.what;
}

TEST(PlaceOnWorkAreas, SeveralMonitors) {
  // The primary comes first; the second stands to its right and is taller.
  const std::vector<Rect> monitors = {{0, 0, 1600, 1000}, {1600, 0, 1280, 1024}};
  struct Case {
    const char* what;
    Rect remembered;
    Rect placed;
  };
  // A window at 1400 and 800 wide has 200 pixels on the primary and 600 on the second, so it moves
  // right to 1600. At 1000 the shares are the other way round, and it moves left to 800.
  const Case cases[] = {
      {"inside the second", {1700, 100, 800, 900}, {1700, 100, 800, 900}},
      {"off the second's right", {2600, 100, 800, 600}, {2080, 100, 800, 600}},
      {"mostly on the second", {1400, 100, 800, 600}, {1600, 100, 800, 600}},
      {"mostly on the primary", {1000, 100, 800, 600}, {800, 100, 800, 600}},
      {"below the primary only", {100, 900, 800, 600}, {100, 400, 800, 600}},
      {"on a third monitor that is gone", {-2000, 100, 800, 600}, {0, 100, 800, 600}},
      {"taller than the primary", {100, 50, 800, 1010}, {100, 0, 800, 1000}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(place_on_work_areas(c.remembered, monitors), c.placed) << c.what;
}

TEST(PlaceOnWorkAreas, WithoutWorkAreasTheWindowStays) {
  // An empty list gives nothing to fit to, so even a far position is kept.
  EXPECT_EQ(place_on_work_areas({5000, 5000, 800, 600}, {}), (Rect{5000, 5000, 800, 600}));
}

}  // namespace
}  // namespace qv
