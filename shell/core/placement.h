#pragma once
// Docking window "main" at the right edge and top of a monitor's full area (its geometry, panels
// included).

#include <cstdint>

namespace orvane_desktop {

// A monitor's full area (its geometry, not its work area) in physical pixels, with its scale
// factor.
struct MonitorArea {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  double scale = 1.0;
};

// A window rectangle in logical units.
struct WindowRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct MinimumSize {
  double width = 0;
  double height = 0;
};

inline constexpr double kDockWidthShare = 0.4;
inline constexpr double kDockWidthCap = 480.0;
inline constexpr double kDockHeightMargin = 48.0;

// Width: 0.4 of the logical width, at most 480; height: the logical height less 48. Both are
// raised to the window's minimum size first, so that the left edge computed from the width keeps
// the window's right edge on the monitor's right edge.
WindowRect dock_right_top(const MonitorArea& area, const MinimumSize& minimum);

}  // namespace orvane_desktop
