/*
 * Turns the monitor's physical pixels into logical units, then derives the window's size and, from
 * that, its position.
 */
#include "shell/core/placement.h"

#include <algorithm>
#include <cmath>

namespace orvane_desktop {

WindowRect dock_right_top(const MonitorArea& area, const MinimumSize& minimum) {
    // A zero, negative or non-finite scale counts as 1, which keeps the divisions below finite.
    const double s = (std::isfinite(area.scale) && area.scale > 0) ? area.scale : 1.0;
    const double w = area.width / s;
    const double h = area.height / s;
    const double x0 = area.x / s;
    const double y0 = area.y / s;

    WindowRect r;
    r.width = std::max(std::min(kDockWidthShare * w, kDockWidthCap), minimum.width);
    r.height = std::max(h - kDockHeightMargin, minimum.height);
    r.x = x0 + w - r.width;
    r.y = y0;
    return r;
}

}  // namespace orvane_desktop
