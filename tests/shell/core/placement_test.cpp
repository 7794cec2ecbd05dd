#include <gtest/gtest.h>

#include "shell/core/placement.h"

namespace orvane_desktop {
namespace {

struct PlacementCase {
  const char* name;
  MonitorArea area;
  WindowRect expected;
};

TEST(Placement, DocksAtRightEdgeAndTopOfTheMonitorsFullArea) {
  const MinimumSize minimum{380, 500};
  const PlacementCase cases[] = {
      {"full hd", {1920, 1080, 0, 0, 1.0}, {1440, 0, 480, 1032}},
      {"under the width cap", {1000, 800, 0, 0, 1.0}, {600, 0, 400, 752}},
      {"exactly at the cap", {1200, 900, 0, 0, 1.0}, {720, 0, 480, 852}},
      {"scale 1.5", {2880, 1620, 0, 0, 1.5}, {1440, 0, 480, 1032}},
      {"scale 2", {3840, 2160, 0, 0, 2.0}, {1440, 0, 480, 1032}},
      {"monitor left of the primary", {1920, 1080, -1920, 0, 1.0}, {-480, 0, 480, 1032}},
      {"second monitor below a panel", {2560, 1400, 1920, 40, 1.0}, {4000, 40, 480, 1352}},
      // Too narrow and too low: the minimum size wins, and the left edge follows the clamped
      // width so the window still ends at the monitor's right edge.
      {"clamped to the minimum", {800, 500, 0, 0, 1.0}, {420, 0, 380, 500}},
      {"clamped at scale 2", {1920, 1080, 0, 0, 2.0}, {576, 0, 384, 500}},
      {"clamped on a negative monitor", {640, 480, -640, 0, 1.0}, {-380, 0, 380, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowRect r = dock_right_top(c.area, minimum);
    EXPECT_DOUBLE_EQ(r.x, c.expected.x);
    EXPECT_DOUBLE_EQ(r.y, c.expected.y);
    EXPECT_DOUBLE_EQ(r.width, c.expected.width);
    EXPECT_DOUBLE_EQ(r.height, c.expected.height);
    EXPECT_DOUBLE_EQ(r.x + r.width, c.area.x / c.area.scale + c.area.width / c.area.scale);
  }
}

TEST(Placement, BadScaleCountsAsOne) {
  for (double scale : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    const WindowRect r = dock_right_top({1920, 1080, 0, 0, scale}, {380, 500});
    EXPECT_DOUBLE_EQ(r.width, 480);
    EXPECT_DOUBLE_EQ(r.x, 1440);
  }
}

}  // namespace
}  // namespace orvane_desktop
