/*
 * Stops unusable sizes and non-finite numbers with a Python ValueError. Each public check either
 * compares its values with a limit looked up during the call, through the small helpers at the
 * top, or asks a function for a problem text and throws it when it is not empty. A check that
 * finds nothing wrong returns silently, and none of them changes its argument.
 */
#include "python/render/size_checks.h"

#include <cmath>
#include <string>

#include <pybind11/pybind11.h>

#include "studio/render/number_text.h"
#include "studio/render/render_limits.h"
#include "studio/render/shadow_map_size.h"

namespace kinevo::python {

namespace py = pybind11;

namespace {

// Both ends are allowed. The 64-bit parameters take 32-bit and 64-bit sizes alike without loss.
void CheckRange(const char* what, int64_t value, int64_t low, int64_t high) {
  if (value < low || value > high) {
    throw py::value_error(std::string(what) + " must be from " + std::to_string(low) + " to " +
                          std::to_string(high) + ", got " + std::to_string(value) + ".");
  }
}

void CheckAtLeast(const char* what, int64_t value, int64_t low) {
  if (value < low) {
    throw py::value_error(std::string(what) + " must be at least " + std::to_string(low) +
                          ", got " + std::to_string(value) + ".");
  }
}

void CheckAtMost(const char* what, int64_t value, int64_t high) {
  if (value > high) {
    throw py::value_error(std::string(what) + " must be at most " + std::to_string(high) +
                          ", got " + std::to_string(value) + ".");
  }
}

// `count` floats of `what`, each finite.
void CheckFinite(const char* what, const float* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // False for NaN and for both infinities. A plain comparison with a limit would let NaN
    // through, since each ordered comparison with it is false.
    if (!std::isfinite(values[i])) {
      throw py::value_error(std::string(what) + " must be finite, got " + NumberText(values[i]) +
                            ".");
    }
  }
}

}  // namespace

void CheckTargetSize(int32_t width, int32_t height) {
  const int32_t side = MaxTextureSide();
  CheckAtMost("The render target width", width, side);
  CheckAtMost("The render target height", height, side);
}

void CheckTextureSize(const kvrfTextureConfig_& config) {
  if (config.format == PIXEL_FORMAT_KTX) return;  // the file brings its size, checked on upload
  const int32_t side = TextureSideLimit(config);
  // The height is left out on purpose of the layout: a strip 512 wide and 3072 high is measured as
  // 512.
  if (IsCubeMap(config)) {
    // A square image or a strip of six square faces: the width is a face's side.
    CheckAtMost("The cube map's face side (its width)", config.width, side);
    return;
  }
  CheckAtMost("The texture width", config.width, side);
  CheckAtMost("The texture height", config.height, side);
}

void CheckMeshConfig(const kvrfMeshConfig_& config) {
  // Negative capacities are refused first, so the problem functions below see counts of 0 or more.
  CheckAtLeast("The mesh's max_vertices", config.max_vertices, 0);
  CheckAtLeast("The mesh's max_indices", config.max_indices, 0);
  // Both texts are built before the loop starts; when both are set, the capacity problem is the
  // one reported.
  for (const std::string& problem : {MeshCapacityProblem(config), MeshUsageProblem(config)}) {
    if (!problem.empty()) throw py::value_error(problem);
  }
}

void CheckShadowMapSize(int32_t size) {
  CheckRange("The shadow map size", size, 0, MaxShadowMapSize());
}

void CheckGeomResolution(int32_t nstack, int32_t nslice, int32_t nquad) {
  const std::string problem = BuiltinResolutionProblem(nstack, nslice, nquad);
  if (!problem.empty()) throw py::value_error(problem);
}

void CheckRenderRequest(size_t index, const kvrfRenderRequest_& request) {
  const std::string name = "Render request " + std::to_string(index);
  const kvrRect_& viewport = request.viewport;
  // This must come before the extent test: left 100 with width -50 would reach just 50 and pass
  // there.
  if (viewport.width < 0 || viewport.height < 0) {
    throw py::value_error(name + " has a viewport of negative size (" +
                          std::to_string(viewport.width) + " x " + std::to_string(viewport.height) +
                          ").");
  }
  // Widened before adding, because a left edge near the 32-bit maximum plus a width would overflow
  // int32_t.
  const int64_t right = int64_t(viewport.left) + viewport.width;
  const int64_t top = int64_t(viewport.bottom) + viewport.height;
  const int32_t side = MaxTextureSide();
  // An edge exactly at the limit passes.
  if (right > side || top > side) {
    throw py::value_error(name + " has a viewport reaching " + std::to_string(right) + " x " +
                          std::to_string(top) + " pixels; at most " + std::to_string(side) +
                          " pixels a side can be drawn.");
  }
  const kvvGLCamera_& camera = request.camera;
  // Gathered into one array so that a single loop covers position, directions and frustum; a new
  // camera field is checked once it is added here.
  const float values[] = {camera.pos[0],         camera.pos[1],        camera.pos[2],
                          camera.forward[0],     camera.forward[1],    camera.forward[2],
                          camera.up[0],          camera.up[1],         camera.up[2],
                          camera.frustum_center, camera.frustum_width, camera.frustum_bottom,
                          camera.frustum_top,    camera.frustum_near,  camera.frustum_far};
  CheckFinite((name + "'s camera").c_str(), values, std::size(values));
}

}  // namespace kinevo::python
