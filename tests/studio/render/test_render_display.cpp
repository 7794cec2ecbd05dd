// Real pixels: OpenGL on Mesa under a virtual X display.
#include <cstdlib>
#include <vector>

#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utils/EntityManager.h>

#include "error_capture.h"
#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/scene_view.h"
#include "test_assets.h"
#include "x_window.h"

namespace {

using ::testing::IsEmpty;

constexpr int kSize = 64;
constexpr float kClear[4] = {0.2f, 0.4f, 0.8f, 1.0f};
// The clear colour in bytes: 0.2 x 255 = 51, 0.4 x 255 = 102, 0.8 x 255 = 204.
constexpr uint8_t kClearBytes[4] = {51, 102, 204, 255};

// A scene with nothing in it: drawing it leaves the clear colour. With `window_pixels` set it
// also reads the window back while the frame is open.
class EmptyScene : public kinevo::SceneView {
 public:
  explicit EmptyScene(kinevo::RenderContext& context)
      : SceneView(context.library(), context.cache()) {}

  // The context calls this between the start and the end of a frame, the span in which the
  // window's pixels can be read. The read is queued after the base class has drawn.
  void Render(filament::Renderer* renderer, const kvrfRenderRequest_& request) override {
    SceneView::Render(renderer, request);
    if (!window_pixels) return;
    const kvrRect_& v = request.viewport;
    renderer->readPixels(0, 0, uint32_t(v.width), uint32_t(v.height),
                         filament::backend::PixelBufferDescriptor(
                             window_pixels->data(), window_pixels->size(),
                             filament::backend::PixelDataFormat::RGBA,
                             filament::backend::PixelDataType::UBYTE));
  }

  // Borrowed and written to later by the engine, so the vector has to outlive the frame. It needs
  // width x height x 4 bytes, 16384 for a 64 x 64 viewport.
  std::vector<uint8_t>* window_pixels = nullptr;
};

// Looks from (0, 0, 5) down -z with a 1 x 1 frustum at the near plane 1.
kvvGLCamera_ FrontCamera() {
  kvvGLCamera_ camera{};
  camera.pos[2] = 5;
  camera.forward[2] = -1;
  camera.up[1] = 1;
  camera.frustum_bottom = -0.5f;
  camera.frustum_top = 0.5f;
  camera.frustum_near = 1;
  camera.frustum_far = 100;
  return camera;
}

// A failed size check returns from this function only, before the message below could index an
// empty vector.
void ExpectEveryPixel(const std::vector<uint8_t>& pixels, const uint8_t rgba[4]) {
  ASSERT_EQ(pixels.size(), size_t(kSize * kSize * 4));
  int wrong = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // Counts channels, not pixels: one pixel can add up to four.
    for (int c = 0; c < 4; ++c) wrong += pixels[i + c] != rgba[c];
  }
  EXPECT_EQ(wrong, 0) << "first pixel " << int(pixels[0]) << "," << int(pixels[1]) << ","
                      << int(pixels[2]) << "," << int(pixels[3]);
}

class OpenGlContext : public ::testing::Test {
 protected:
  OpenGlContext() {
    // Set before a context exists, as Mesa reads these when it starts up. The final 0 keeps a
    // value already present in the environment.
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch", 0);
    setenv("LP_NUM_THREADS", "2", 0);
    TestAssets::Use();
  }
  ErrorCapture errors_;
};

TEST_F(OpenGlContext, OffscreenTargetIsClearedAndReadBackExactly) {
  kinevo::RenderContext context(kvrfContextConfig_{GRAPHICS_API_DEFAULT, false, 0});
  ASSERT_EQ(context.backend(), filament::backend::Backend::OPENGL);
  context.SetClearColor(kClear);
  EmptyScene scene(context);
  kinevo::RenderTarget target(context.engine(),
                              {kSize, kSize, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
  kvrfRenderRequest_ request{};
  request.scene = &scene;
  request.camera = FrontCamera();
  request.viewport = {0, 0, kSize, kSize};
  request.target = &target;
  int reads = 0;
  const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(),
                                    [](void* n) { ++*static_cast<int*>(n); }, &reads};
  context.Render({&request, 1}, {&read, 1});
  // No wait is needed before this check: for a requested read, Render is expected to return with
  // the callback already run.
  EXPECT_EQ(reads, 1);
  ExpectEveryPixel(pixels, kClearBytes);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(OpenGlContext, WindowSwapChainIsClearedWithTheSameColour) {
  // Declared outside the block so that the context and its swap chain are gone before the window
  // closes.
  XTestWindow window(kSize, kSize);
  ASSERT_NE(window.handle(), 0u) << "no X display: run under xvfb-run";
  {
    kinevo::RenderContext context(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, window.handle()});
    ASSERT_NE(context.window_swap_chain(), nullptr);
    context.SetClearColor(kClear);
    EmptyScene scene(context);
    std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
    scene.window_pixels = &pixels;
    kvrfRenderRequest_ request{};
    request.scene = &scene;
    request.camera = FrontCamera();
    request.viewport = {0, 0, kSize, kSize};
    context.Render({&request, 1}, {});
    // This read was queued by the scene and not passed to Render, so the pixels can be relied on
    // only once the frame has finished.
    context.WaitForFrame(context.frame_count());
    ExpectEveryPixel(pixels, kClearBytes);
    EXPECT_THAT(errors_.messages(), IsEmpty());
  }
}

}  // namespace
