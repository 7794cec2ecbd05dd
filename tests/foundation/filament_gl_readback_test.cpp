// A clear-colour frame on OpenGL (llvmpipe under Xvfb) read back pixel for pixel.
#include <gtest/gtest.h>

#include <backend/PixelBufferDescriptor.h>
#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/SwapChain.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <utils/EntityManager.h>

#include <cstdlib>
#include <vector>

using namespace filament;

// Clears a 64 x 64 swap chain with an empty scene, reads it back through an asynchronous
// readPixels and compares all 4096 pixels with the clear colour.
TEST(FilamentOpenGl, ClearColourReadsBackExactly) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (run under xvfb-run -a)";
  // Both variables must be set before the engine brings up the driver. The last argument, 0, keeps
  // a value that the environment already has.
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch", 0);
  setenv("LP_NUM_THREADS", "2", 0);

  constexpr uint32_t kSize = 64;
  Engine* engine = Engine::create(Engine::Backend::OPENGL);
  ASSERT_NE(engine, nullptr);
  // CONFIG_READABLE is what permits readPixels on this swap chain.
  SwapChain* swap = engine->createSwapChain(kSize, kSize, SwapChain::CONFIG_READABLE);
  Renderer* renderer = engine->createRenderer();
  Scene* scene = engine->createScene();
  View* view = engine->createView();
  utils::Entity cam_entity = utils::EntityManager::get().create();
  Camera* camera = engine->createCamera(cam_entity);
  view->setScene(scene);
  view->setCamera(camera);
  view->setViewport({0, 0, kSize, kSize});
  // Without this, tone mapping and colour conversion could change the clear colour before it is
  // read.
  view->setPostProcessingEnabled(false);
  renderer->setClearOptions({.clearColor = {0.25f, 0.5f, 0.75f, 1.0f}, .clear = true});

  std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
  bool read_done = false;
  // beginFrame may ask for a frame to be skipped, so there are up to three attempts.
  for (int frame = 0; frame < 3 && !read_done; ++frame) {
    if (renderer->beginFrame(swap)) {
      renderer->render(view);
      {
        // Has to be issued between beginFrame and endFrame. The backend fills the buffer later, so
        // pixels and read_done must outlive the request; the callback marks its completion.
        renderer->readPixels(
            0, 0, kSize, kSize,
            backend::PixelBufferDescriptor(
                pixels.data(), pixels.size(), backend::PixelDataFormat::RGBA,
                backend::PixelDataType::UBYTE,
                [](void*, size_t, void* user) { *static_cast<bool*>(user) = true; }, &read_done));
      }
      renderer->endFrame();
    }
    engine->flushAndWait();
  }
  ASSERT_TRUE(read_done);
  // 0.25, 0.5, 0.75 in linear space, written to an sRGB-less target: the bytes round the values.
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // Scaled by 255 the channels are 63.75, 127.5 and 191.25. The tolerance of 1 lets the middle
    // one land on 127 or 128, while alpha is exactly 255.
    ASSERT_NEAR(pixels[i + 0], 64, 1) << "pixel " << i / 4;
    ASSERT_NEAR(pixels[i + 1], 128, 1) << "pixel " << i / 4;
    ASSERT_NEAR(pixels[i + 2], 191, 1) << "pixel " << i / 4;
    ASSERT_EQ(pixels[i + 3], 255) << "pixel " << i / 4;
  }

  engine->destroyCameraComponent(cam_entity);
  utils::EntityManager::get().destroy(cam_entity);
  engine->destroy(view);
  engine->destroy(scene);
  engine->destroy(renderer);
  engine->destroy(swap);
  // The engine goes last, since the objects above are destroyed through it.
  Engine::destroy(&engine);
}
