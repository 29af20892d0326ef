/*
 * Pins the zoom steps, which run from 0.3 to 3.0, and how a remembered level is made usable. Steps
 * are expected as exact doubles, so zooming must return the listed values and not multiply its way
 * to them, which would gather rounding errors.
 */
#include "platform_rules/page_zoom.h"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

TEST(PageZoom, StepsThroughTheLevelsAndStopsAtTheEnds) {
  double level = default_zoom;
  std::vector<double> up;
  // The eighth step starts from 3.0 and stays there.
  for (int i = 0; i < 8; ++i) up.push_back(level = zoom_in(level));
  EXPECT_EQ(up, (std::vector<double>{1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0, 3.0}));
  level = default_zoom;
  std::vector<double> down;
  for (int i = 0; i < 7; ++i) down.push_back(level = zoom_out(level));
  EXPECT_EQ(down, (std::vector<double>{0.9, 0.8, 0.67, 0.5, 0.3, 0.3, 0.3}));
}

TEST(PageZoom, ALevelBetweenStepsGoesToItsNeighbours) {
  EXPECT_EQ(zoom_in(1.2), 1.25);
  EXPECT_EQ(zoom_out(1.2), 1.1);
  // As a level comes back from text, a hair off its step.
  EXPECT_EQ(zoom_in(1.2500000001), 1.5);
  EXPECT_EQ(zoom_out(1.2499999999), 1.1);
}

TEST(PageZoom, RememberedLevelsAreKeptWithinTheRange) {
  struct Case {
    double remembered, usable;
  };
  // Levels outside the range go to its nearer end, and 1.2 stays although it is no step. Zero,
  // negative and non-finite values give the default instead of an end.
  const Case cases[] = {
      {1.25, 1.25},
      {1.2, 1.2},
      {0.1, 0.3},
      {7, 3.0},
      {0, default_zoom},
      {-1.5, default_zoom},
      {std::numeric_limits<double>::quiet_NaN(), default_zoom},
      {std::numeric_limits<double>::infinity(), default_zoom},
  };
  for (const Case& c : cases) EXPECT_EQ(usable_zoom(c.remembered), c.usable) << c.remembered;
}

}  // namespace
}  // namespace qv
