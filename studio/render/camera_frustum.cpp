#include "studio/render/camera_frustum.h"

#include <atomic>

#include <kinevo/kv_log.h>

#include "studio/render/report.h"

namespace kinevo {

namespace {

// One warning per process: the frustum comes from how the program builds its cameras, which
// does not change from one frame, thread or render context to the next. A lock-free flag, so a
// fork at any point leaves the child nothing held.
std::atomic<bool> degenerate_frustum_reported{false};

}  // namespace

bool IsUsableFrustum(const CameraFrustum& f, bool orthographic) {
  // The engine's own test, comparison for comparison: a NaN passes it as it passes the engine's.
  if (f.left == f.right || f.bottom == f.top) return false;
  if (orthographic) return !(f.near == f.far);
  return !(f.near <= 0 || f.far <= f.near);
}

CameraFrustum UsableFrustum(const CameraFrustum& frustum, bool orthographic) {
  if (IsUsableFrustum(frustum, orthographic)) return frustum;
  if (!degenerate_frustum_reported.exchange(true, std::memory_order_relaxed)) {
    ReportWarning(
        "The camera's frustum (left %g, right %g, bottom %g, top %g, near %g, far %g, %s) has no "
        "width, height or depth; drawing with the default projection. Cameras like it are not "
        "reported again.",
        frustum.left, frustum.right, frustum.bottom, frustum.top, frustum.near, frustum.far,
        orthographic ? "orthographic" : "perspective");
  }
  return kDefaultCameraFrustum;
}

}  // namespace kinevo
