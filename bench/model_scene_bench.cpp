// The model scene's frame and start-up against bare Filament, on OpenGL under an X display
// (run under xvfb-run). Frame: Sync plus Render plus read-back of the sample model at 640x480,
// against a bare Filament frame of the same engine scene (the same renderables, their material
// instances already bound) with its own view, camera and read-back. Start-up: a render context
// (which loads the renderer's material packages) against a bare engine loading the same packages.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/Material.h>
#include <filament/RenderTarget.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/Texture.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <utils/EntityManager.h>

#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_view.h"
#include "studio/scene/model_scene.h"
#include "tests/studio/scene/display_fixture.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Sample {
  testing::TestModelPtr model;
  testing::TestDataPtr data;
  int cam = -1;
  Sample() {
    char error[512] = "";
    const std::string path = std::string(KV_BENCH_MODELS_DIR) + "/sample.json";
    model.reset(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)));
    data.reset(kv_makeData(model.get()));
    kv_resetDataKeyframe(model.get(), data.get(), kv_name2id(model.get(), kvOBJ_KEY, "raised"));
    kv_forward(model.get(), data.get());
    cam = kv_name2id(model.get(), kvOBJ_CAMERA, "overview");
  }
};

// A model scene of the sample with one frame drawn, so that every renderable has its material
// instance bound.
struct ModelSceneFixture {
  bool prepared = testing::PrepareOffscreenGl();
  Sample sample;
  RenderContext context{kvrfContextConfig_{GRAPHICS_API_OPENGL, false, 0}};
  SceneView scene{context.library(), context.cache()};
  RenderTarget target{context.engine(), kvrfRenderTargetConfig_{kWidth, kHeight, PIXEL_FORMAT_RGBA8,
                                                                PIXEL_FORMAT_DEPTH32F}};
  studio::ModelScene model_scene{&context, &scene, sample.model.get(), {}};
  kvvCamera camera{};
  kvvOption options{};
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);

  ModelSceneFixture() {
    kvv_defaultFreeCamera(sample.model.get(), &camera);
    camera.type = kvCAMERA_FIXED;
    camera.fixedcamid = sample.cam;
    kvv_defaultOption(&options);
    Frame();
  }
  void Frame() {
    Sync();
    Render();
  }
  void Sync() {
    model_scene.Sync(sample.model.get(), sample.data.get(), {0, 0, kWidth, kHeight}, &options,
                     nullptr, camera, nullptr, 0);
  }
  void Render() {
    kvrfRenderRequest_ request{};
    request.scene = &scene;
    request.camera = testing::ModelCamera(sample.model.get(), sample.data.get(), sample.cam);
    request.viewport = {0, 0, kWidth, kHeight};
    request.target = &target;
    request.draw_mode = DRAW_MODE_DEFAULT;
    request.shadows = true;
    request.post_processing = true;
    const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(), nullptr, nullptr};
    context.Render({&request, 1}, {&read, 1});
  }
};

void BM_ModelSceneFrame(benchmark::State& state) {
  ModelSceneFixture f;
  for (auto _ : state) f.Frame();
}

// The two halves of the frame apart.
void BM_ModelSceneSyncOnly(benchmark::State& state) {
  ModelSceneFixture f;
  for (auto _ : state) f.Sync();
}
void BM_ModelSceneRenderOnly(benchmark::State& state) {
  ModelSceneFixture f;
  for (auto _ : state) f.Render();
}

// The same engine scene drawn by Filament alone: a view with the scene's settings that matter
// (shadows, post-processing), a camera, an offscreen target and a read-back, waited for.
void BM_BareFilamentFrame(benchmark::State& state) {
  ModelSceneFixture f;
  filament::Engine* engine = f.context.engine();
  filament::Renderer* renderer = f.context.renderer();
  filament::SwapChain* swap = engine->createSwapChain(kWidth, kHeight, 0);
  filament::View* view = engine->createView();
  const utils::Entity camera_entity = utils::EntityManager::get().create();
  filament::Camera* camera = engine->createCamera(camera_entity);
  const kvvGLCamera_ c =
      testing::ModelCamera(f.sample.model.get(), f.sample.data.get(), f.sample.cam);
  camera->lookAt({c.pos[0], c.pos[1], c.pos[2]},
                 {c.pos[0] + c.forward[0], c.pos[1] + c.forward[1], c.pos[2] + c.forward[2]},
                 {c.up[0], c.up[1], c.up[2]});
  const double half_width = (c.frustum_top - c.frustum_bottom) * kWidth / kHeight * 0.5;
  camera->setProjection(filament::Camera::Projection::PERSPECTIVE, -half_width, half_width,
                        c.frustum_bottom, c.frustum_top, c.frustum_near, c.frustum_far);
  view->setScene(f.scene.engine_scene());
  view->setCamera(camera);
  view->setViewport({0, 0, kWidth, kHeight});
  view->setShadowingEnabled(true);
  view->setPostProcessingEnabled(true);
  view->setRenderTarget(f.target.engine_target());
  std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    if (renderer->beginFrame(swap)) {
      renderer->render(view);
      renderer->readPixels(
          f.target.engine_target(), 0, 0, kWidth, kHeight,
          filament::backend::PixelBufferDescriptor(pixels.data(), pixels.size(),
                                                   filament::backend::PixelDataFormat::RGBA,
                                                   filament::backend::PixelDataType::UBYTE));
      renderer->endFrame();
    }
    engine->flushAndWait();
  }
  engine->destroy(view);
  engine->destroyCameraComponent(camera_entity);
  utils::EntityManager::get().destroy(camera_entity);
  engine->destroy(swap);
}

void BM_RenderContextStartUp(benchmark::State& state) {
  testing::PrepareOffscreenGl();
  for (auto _ : state) {
    RenderContext context{kvrfContextConfig_{GRAPHICS_API_OPENGL, false, 0}};
    context.Flush();
  }
}

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void BM_BareFilamentStartUp(benchmark::State& state) {
  testing::PrepareOffscreenGl();
  std::vector<std::vector<char>> packages;
  for (int type = 0; type < ResourceLibrary::kMaterialCount; ++type) {
    packages.push_back(ReadFile(std::string(KV_BENCH_MATERIALS_DIR) + "/" +
                                ResourceLibrary::MaterialFileName(type)));
  }
  for (auto _ : state) {
    filament::Engine* engine = filament::Engine::create(filament::backend::Backend::OPENGL);
    filament::Renderer* renderer = engine->createRenderer();
    std::vector<filament::Material*> materials;
    for (const std::vector<char>& bytes : packages) {
      materials.push_back(
          filament::Material::Builder().package(bytes.data(), bytes.size()).build(*engine));
    }
    engine->flushAndWait();
    for (filament::Material* material : materials) engine->destroy(material);
    engine->destroy(renderer);
    filament::Engine::destroy(&engine);
  }
}

// Wall-clock milliseconds per frame or per start-up.
BENCHMARK(BM_ModelSceneFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ModelSceneSyncOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ModelSceneRenderOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareFilamentFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RenderContextStartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareFilamentStartUp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
}  // namespace kinevo

BENCHMARK_MAIN();
