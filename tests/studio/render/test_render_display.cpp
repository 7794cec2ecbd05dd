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
constexpr uint8_t kClearBytes[4] = {51, 102, 204, 255};

// An empty scene: drawing it leaves the clear colour. With `window_pixels` set it also reads
// the window back while the frame is open.
class EmptyScene : public kinevo::SceneView {
 public:
  explicit EmptyScene(filament::Engine* engine) : engine_(engine) {
    scene_ = engine->createScene();
    view_ = engine->createView();
    camera_entity_ = utils::EntityManager::get().create();
    camera_ = engine->createCamera(camera_entity_);
    view_->setScene(scene_);
    view_->setCamera(camera_);
    view_->setPostProcessingEnabled(false);
  }
  ~EmptyScene() override {
    engine_->destroyCameraComponent(camera_entity_);
    utils::EntityManager::get().destroy(camera_entity_);
    engine_->destroy(view_);
    engine_->destroy(scene_);
  }

  void PrepareToRender(std::span<const kvrfRenderRequest_* const>) override {}

  void Render(filament::Renderer* renderer, const kvrfRenderRequest_& request) override {
    const kvrRect_& v = request.viewport;
    view_->setViewport({v.left, v.bottom, uint32_t(v.width), uint32_t(v.height)});
    view_->setRenderTarget(request.target ? request.target->engine_target() : nullptr);
    renderer->render(view_);
    if (window_pixels) {
      renderer->readPixels(0, 0, uint32_t(v.width), uint32_t(v.height),
                           filament::backend::PixelBufferDescriptor(
                               window_pixels->data(), window_pixels->size(),
                               filament::backend::PixelDataFormat::RGBA,
                               filament::backend::PixelDataType::UBYTE));
    }
  }

  std::vector<uint8_t>* window_pixels = nullptr;

 private:
  filament::Engine* engine_;
  filament::Scene* scene_;
  filament::View* view_;
  utils::Entity camera_entity_;
  filament::Camera* camera_;
};

void ExpectEveryPixel(const std::vector<uint8_t>& pixels, const uint8_t rgba[4]) {
  ASSERT_EQ(pixels.size(), size_t(kSize * kSize * 4));
  int wrong = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    for (int c = 0; c < 4; ++c) wrong += pixels[i + c] != rgba[c];
  }
  EXPECT_EQ(wrong, 0) << "first pixel " << int(pixels[0]) << "," << int(pixels[1]) << ","
                      << int(pixels[2]) << "," << int(pixels[3]);
}

class OpenGlContext : public ::testing::Test {
 protected:
  OpenGlContext() {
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
  EmptyScene scene(context.engine());
  kinevo::RenderTarget target(context.engine(),
                              {kSize, kSize, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
  kvrfRenderRequest_ request{};
  request.scene = &scene;
  request.viewport = {0, 0, kSize, kSize};
  request.target = &target;
  int reads = 0;
  const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(),
                                    [](void* n) { ++*static_cast<int*>(n); }, &reads};
  context.Render({&request, 1}, {&read, 1});
  EXPECT_EQ(reads, 1);
  ExpectEveryPixel(pixels, kClearBytes);
  EXPECT_THAT(errors_.messages(), IsEmpty());
}

TEST_F(OpenGlContext, WindowSwapChainIsClearedWithTheSameColour) {
  XTestWindow window(kSize, kSize);
  ASSERT_NE(window.handle(), 0u) << "no X display: run under xvfb-run";
  {
    kinevo::RenderContext context(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, window.handle()});
    ASSERT_NE(context.window_swap_chain(), nullptr);
    context.SetClearColor(kClear);
    EmptyScene scene(context.engine());
    std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
    scene.window_pixels = &pixels;
    kvrfRenderRequest_ request{};
    request.scene = &scene;
    request.viewport = {0, 0, kSize, kSize};
    context.Render({&request, 1}, {});
    context.WaitForFrame(context.frame_count());
    ExpectEveryPixel(pixels, kClearBytes);
    EXPECT_THAT(errors_.messages(), IsEmpty());
  }
}

}  // namespace
