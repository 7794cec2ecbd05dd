// The frustum a render request's camera hands the engine. The engine draws a frustum it cannot
// use (no width, no height, or no depth where its projection needs one) with a default frustum
// of its own, and prints a panic with a native backtrace each time it is given one. Checked here
// first, such a frustum is replaced by that same default before the engine sees it, so the
// picture stays as it was and the caller hears of it once, as a warning.
#pragma once

namespace kinevo {

struct CameraFrustum {
  double left;
  double right;
  double bottom;
  double top;
  double near;
  double far;
};

// The default the engine draws with instead of a frustum it cannot use, in either projection.
inline constexpr CameraFrustum kDefaultCameraFrustum{-0.1, 0.1, -0.1, 0.1, 0.1, 100.0};

// Whether the engine takes `frustum` as it is: left and right differ, bottom and top differ, and
// near and far differ, with 0 < near < far in perspective.
bool IsUsableFrustum(const CameraFrustum& frustum, bool orthographic);

// `frustum` when usable, else kDefaultCameraFrustum. The first frustum replaced in the process is
// reported through ReportWarning (report.h); later ones, in any thread and any render context, are
// not.
CameraFrustum UsableFrustum(const CameraFrustum& frustum, bool orthographic);

}  // namespace kinevo
