#include "studio/render/camera_frustum.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <string>

#include <kinevo/kv_log.h>

#include "studio/render/number_text.h"
#include "studio/render/report.h"

namespace kinevo {

namespace {

// One warning per process: the frustum comes from how the program builds its cameras, which
// does not change from one frame, thread or render context to the next. A lock-free flag, so a
// fork at any point leaves the child nothing held.
std::atomic<bool> degenerate_frustum_reported{false};

// A frustum value as the program wrote it. The request's camera holds its frustum in single
// precision, so a value that is exactly a float is named by the shortest text that reads back as
// that float ("0.1", not the double's "0.10000000149011612"); any other, by the double's.
std::string FrustumValueText(double value) {
  const bool single = std::fabs(value) <= std::numeric_limits<float>::max() &&
                      static_cast<double>(static_cast<float>(value)) == value;
  return single ? NumberText(static_cast<float>(value)) : NumberText(value);
}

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
        "The camera's frustum (left %s, right %s, bottom %s, top %s, near %s, far %s, %s) has no "
        "width, height or depth; drawing with the default projection. Cameras like it are not "
        "reported again.",
        FrustumValueText(frustum.left).c_str(), FrustumValueText(frustum.right).c_str(),
        FrustumValueText(frustum.bottom).c_str(), FrustumValueText(frustum.top).c_str(),
        FrustumValueText(frustum.near).c_str(), FrustumValueText(frustum.far).c_str(),
        orthographic ? "orthographic" : "perspective");
  }
  return kDefaultCameraFrustum;
}

}  // namespace kinevo
