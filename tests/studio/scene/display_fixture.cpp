/*
 * Takes a test from a bare process to pixels in memory. The environment is set first, then a
 * context is made, and the target is built on that context's engine. A camera goes into a request,
 * which Draw completes with scene, viewport and target before rendering and reading back in one
 * call.
 */
#include "tests/studio/scene/display_fixture.h"

#include <cmath>
#include <cstdlib>

#include "tests/studio/render/test_assets.h"

namespace kinevo::testing {

bool PrepareOffscreenGl() {
  // The last argument 0 keeps a value that is already set, so a caller's environment wins here and
  // on the next line.
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  TestAssets::Use();
  return true;
}

std::unique_ptr<RenderContext> OpenGlContext() {
  return std::make_unique<RenderContext>(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, 0});
}

std::unique_ptr<RenderTarget> OffscreenTarget(const RenderContext& context, int width, int height) {
  return std::make_unique<RenderTarget>(
      context.engine(),
      kvrfRenderTargetConfig_{width, height, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
}

kvrfRenderRequest_ HeadlitRequest(const kvvGLCamera_& camera, kvrDrawMode_ mode) {
  kvrfRenderRequest_ request{};
  request.camera = camera;
  request.draw_mode = mode;
  request.headlight = true;
  request.headlight_color[0] = request.headlight_color[1] = request.headlight_color[2] = 1;
  request.headlight_intensity = 100000;
  return request;
}

std::vector<uint8_t> Draw(RenderContext& context, SceneView* scene, RenderTarget* target, int width,
                          int height, kvrfRenderRequest_ request) {
  // The request is a by-value copy, so filling it in leaves the caller's request reusable for
  // further frames.
  request.scene = scene;
  request.viewport = {0, 0, width, height};
  request.target = target;
  std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
  const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(), nullptr, nullptr};
  context.Render({&request, 1}, {&read, 1});
  return pixels;
}

kvvGLCamera_ ModelCamera(const kvModel* m, const kvData* d, int cam) {
  constexpr float kNear = 0.05f;
  kvvGLCamera_ camera{};
  const double* pos = d->cam_xpos + 3 * cam;
  const double* mat = d->cam_xmat + 9 * cam;  // row-major: column c is (mat[c], mat[3+c], mat[6+c])
  for (int k = 0; k < 3; ++k) {
    camera.pos[k] = float(pos[k]);
    // The camera looks along its frame's -z axis, so the third column is negated, while up is the
    // second column as it stands.
    camera.forward[k] = -float(mat[3 * k + 2]);
    camera.up[k] = float(mat[3 * k + 1]);
  }
  // Degrees times pi / 360 is half the angle in radians. A field of view of 90 gives tan(45
  // degrees) = 1, so half is 0.05 at the near plane.
  const float half = kNear * float(std::tan(m->cam_fovy[cam] * M_PI / 360));
  camera.frustum_bottom = -half;
  camera.frustum_top = half;
  camera.frustum_near = kNear;
  camera.frustum_far = 50;
  return camera;
}

}  // namespace kinevo::testing
