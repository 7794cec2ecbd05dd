// The model scene's frame and start-up against bare Filament, on OpenGL under an X display
// (run under xvfb-run). Frame: Sync plus Render plus read-back of the sample model at 640x480,
// against bare Filament frames of the same engine scene (the same renderables, their material
// instances already bound) with a view, camera and read-back of their own:
//   - BM_BareFilamentFrame: the view the project's frame uses, rebuilt by hand: the same visible
//     layers, shadows, post-processing, ambient occlusion, shadow type, colour grading, fog,
//     bloom, vignette, exposure and sample count;
//   - BM_BareFilamentDefaultOptionsFrame: the same layers, shadows and post-processing with
//     Filament's default view options, which shows what the options the scene chooses cost.
// Before anything is timed, one frame of each is drawn and written to the build folder
// (model_scene_bench_*.png), with its draw calls counted; a baseline that draws the same options
// but whose picture differs from the project's beyond a small tolerance is reported as invalid
// and not timed. Start-up: a render context (which loads the renderer's material packages)
// against a bare engine loading the same packages.
//
// The frames run interleaved and repeated (random interleaving, 5 repetitions, unless the command
// line says otherwise); the load average is printed before and after.
#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdio>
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

#include "studio/render/filament_compat.h"
#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_layers.h"
#include "studio/render/scene_view.h"
#include "studio/scene/model_scene.h"
#include "tests/studio/scene/display_fixture.h"
#include "tests/studio/scene/png_writer.h"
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

// Draw calls of the process: Filament reaches OpenGL through libepoxy's function pointers, which
// the counter replaces with wrappers that count and call on. Installed between frames, once every
// pointer has been resolved by a first frame (epoxy writes the resolved function into the pointer
// on its first call, which would replace a wrapper installed earlier).
class DrawCallCounter {
 public:
  using DrawArrays = void (*)(unsigned, int, int);
  using DrawElements = void (*)(unsigned, int, unsigned, const void*);
  using DrawRangeElements = void (*)(unsigned, unsigned, unsigned, int, unsigned, const void*);

  static bool Install() {
    auto* arrays = static_cast<DrawArrays*>(dlsym(RTLD_DEFAULT, "epoxy_glDrawArrays"));
    auto* elements = static_cast<DrawElements*>(dlsym(RTLD_DEFAULT, "epoxy_glDrawElements"));
    auto* range = static_cast<DrawRangeElements*>(dlsym(RTLD_DEFAULT, "epoxy_glDrawRangeElements"));
    if (!arrays || !elements || !range) return false;
    if (*range != &CountRange) {
      arrays_ = *arrays;
      elements_ = *elements;
      range_ = *range;
      *arrays = &CountArrays;
      *elements = &CountElements;
      *range = &CountRange;
    }
    return true;
  }
  static int Take() { return count_.exchange(0); }

 private:
  static void CountArrays(unsigned mode, int first, int n) {
    ++count_;
    arrays_(mode, first, n);
  }
  static void CountElements(unsigned mode, int n, unsigned type, const void* indices) {
    ++count_;
    elements_(mode, n, type, indices);
  }
  static void CountRange(unsigned mode, unsigned start, unsigned end, int n, unsigned type,
                         const void* indices) {
    ++count_;
    range_(mode, start, end, n, type, indices);
  }
  static inline std::atomic<int> count_{0};
  static inline DrawArrays arrays_ = nullptr;
  static inline DrawElements elements_ = nullptr;
  static inline DrawRangeElements range_ = nullptr;
};

enum class BareOptions { PROJECT, FILAMENT_DEFAULTS };

// The same engine scene drawn by Filament alone: a view with its own camera, drawing into the
// fixture's offscreen target, read back and waited for. Its visible layers are the project view's
// (the model lies on the scene and decor layers, which a fresh view does not show), and so are
// shadows and post-processing; with BareOptions::PROJECT every other option the project's view
// carries is set by hand as well.
class BareFrame {
 public:
  BareFrame(ModelSceneFixture& f, BareOptions options)
      : f_(f),
        engine_(f.context.engine()),
        renderer_(f.context.renderer()),
        swap_(engine_->createSwapChain(kWidth, kHeight, 0)),
        view_(engine_->createView()),
        camera_entity_(utils::EntityManager::get().create()),
        camera_(engine_->createCamera(camera_entity_)) {
    const filament::View* project = f.scene.main_view();
    const filament::Camera* project_camera = f.scene.main_camera();
    const kvvGLCamera_ c =
        testing::ModelCamera(f.sample.model.get(), f.sample.data.get(), f.sample.cam);
    camera_->lookAt({c.pos[0], c.pos[1], c.pos[2]},
                    {c.pos[0] + c.forward[0], c.pos[1] + c.forward[1], c.pos[2] + c.forward[2]},
                    {c.up[0], c.up[1], c.up[2]});
    const double half_width = (c.frustum_top - c.frustum_bottom) * kWidth / kHeight * 0.5;
    camera_->setProjection(filament::Camera::Projection::PERSPECTIVE, -half_width, half_width,
                           c.frustum_bottom, c.frustum_top, c.frustum_near, c.frustum_far);
    view_->setScene(f.scene.engine_scene());
    view_->setCamera(camera_);
    view_->setViewport({0, 0, kWidth, kHeight});
    view_->setVisibleLayers(kAllLayers, compat::Widen(uint8_t(project->getVisibleLayers())));
    view_->setShadowingEnabled(compat::Widen(true));
    view_->setPostProcessingEnabled(compat::Widen(true));
    if (options == BareOptions::PROJECT) {
      view_->setAmbientOcclusionOptions(project->getAmbientOcclusionOptions());
      view_->setShadowType(compat::Widen(f.scene.shadow_type() == SceneShadowType::VSM
                                             ? filament::View::ShadowType::VSM
                                             : filament::View::ShadowType::PCF));
      view_->setColorGrading(const_cast<filament::ColorGrading*>(project->getColorGrading()));
      view_->setFogOptions(project->getFogOptions());
      view_->setBloomOptions(project->getBloomOptions());
      view_->setVignetteOptions(project->getVignetteOptions());
      // Requests that draw into a target draw without multi-sampling.
      view_->setSampleCount(compat::Widen(uint8_t(1)));
      camera_->setExposure(project_camera->getAperture(), project_camera->getShutterSpeed(),
                           project_camera->getSensitivity());
    }
    view_->setRenderTarget(f.target.engine_target());
  }
  ~BareFrame() {
    engine_->destroy(view_);
    engine_->destroyCameraComponent(camera_entity_);
    utils::EntityManager::get().destroy(camera_entity_);
    engine_->destroy(swap_);
  }
  BareFrame(const BareFrame&) = delete;
  BareFrame& operator=(const BareFrame&) = delete;

  void Render() {
    if (renderer_->beginFrame(swap_)) {
      renderer_->render(view_);
      renderer_->readPixels(
          f_.target.engine_target(), 0, 0, kWidth, kHeight,
          filament::backend::PixelBufferDescriptor(pixels_.data(), pixels_.size(),
                                                   filament::backend::PixelDataFormat::RGBA,
                                                   filament::backend::PixelDataType::UBYTE));
      renderer_->endFrame();
    }
    engine_->flushAndWait();
  }
  const std::vector<uint8_t>& pixels() const { return pixels_; }

 private:
  ModelSceneFixture& f_;
  filament::Engine* engine_;
  filament::Renderer* renderer_;
  filament::SwapChain* swap_;
  filament::View* view_;
  utils::Entity camera_entity_;
  filament::Camera* camera_;
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);
};

void BM_BareFilamentFrame(benchmark::State& state) {
  ModelSceneFixture f;
  BareFrame bare(f, BareOptions::PROJECT);
  for (auto _ : state) bare.Render();
}

void BM_BareFilamentDefaultOptionsFrame(benchmark::State& state) {
  ModelSceneFixture f;
  BareFrame bare(f, BareOptions::FILAMENT_DEFAULTS);
  for (auto _ : state) bare.Render();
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

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// Share of the pixels with a colour channel more than 16 apart (llvmpipe's run-to-run noise stays
// far below it).
double DifferingShare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t differing = 0;
  for (size_t p = 0; p + 3 < a.size() && p + 3 < b.size(); p += 4) {
    for (int channel = 0; channel < 3; ++channel) {
      if (std::abs(int(a[p + channel]) - int(b[p + channel])) > 16) {
        ++differing;
        break;
      }
    }
  }
  return double(differing) / double(a.size() / 4);
}

constexpr double kMostDifferingShare = 0.005;

// One frame of each side, drawn and counted, its picture written and compared with the project's.
// Returns whether the baseline with the project's options draws the project's picture.
bool CheckBaselines() {
  ModelSceneFixture f;
  if (!DrawCallCounter::Install()) {
    std::printf("draw calls: libepoxy's pointers not found; not counted\n");
  }
  DrawCallCounter::Take();
  f.Frame();
  const int project_calls = DrawCallCounter::Take();
  const std::vector<uint8_t> project = f.pixels;
  BareFrame bare(f, BareOptions::PROJECT);
  bare.Render();
  const int bare_calls = DrawCallCounter::Take();
  BareFrame defaults(f, BareOptions::FILAMENT_DEFAULTS);
  defaults.Render();
  const int default_calls = DrawCallCounter::Take();

  const std::string out = KV_BENCH_OUTPUT_DIR;
  testing::WritePng(out + "/model_scene_bench_project.png", kWidth, kHeight, project);
  testing::WritePng(out + "/model_scene_bench_bare.png", kWidth, kHeight, bare.pixels());
  testing::WritePng(out + "/model_scene_bench_bare_defaults.png", kWidth, kHeight,
                    defaults.pixels());
  const double bare_share = DifferingShare(project, bare.pixels());
  const double default_share = DifferingShare(project, defaults.pixels());
  std::printf(
      "draw calls per frame: project %d, bare Filament %d, bare Filament with default "
      "options %d\n",
      project_calls, bare_calls, default_calls);
  std::printf(
      "pixels differing from the project's frame: bare Filament %.2f %%, with default "
      "options %.2f %% (pictures in %s)\n",
      100 * bare_share, 100 * default_share, out.c_str());
  const bool valid = bare_share <= kMostDifferingShare && bare_calls == project_calls;
  if (!valid) {
    std::printf(
        "INVALID baseline: bare Filament does not draw the project's frame (more than "
        "%.1f %% of the pixels differ, or the draw calls do not match); it is not timed\n",
        100 * kMostDifferingShare);
  }
  return valid;
}

}  // namespace
}  // namespace kinevo

int main(int argc, char** argv) {
  using namespace kinevo;
  std::printf("load average: %s\n", LoadAverage().c_str());
  std::fflush(stdout);
  const bool valid = CheckBaselines();
  std::fflush(stdout);

  // Wall-clock milliseconds per frame or per start-up.
  benchmark::RegisterBenchmark("BM_ModelSceneFrame", BM_ModelSceneFrame)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(1.0);
  if (valid) {
    benchmark::RegisterBenchmark("BM_BareFilamentFrame", BM_BareFilamentFrame)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0);
  }
  benchmark::RegisterBenchmark("BM_BareFilamentDefaultOptionsFrame",
                               BM_BareFilamentDefaultOptionsFrame)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(1.0);
  benchmark::RegisterBenchmark("BM_ModelSceneSyncOnly", BM_ModelSceneSyncOnly)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.5);
  benchmark::RegisterBenchmark("BM_ModelSceneRenderOnly", BM_ModelSceneRenderOnly)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(1.0);
  benchmark::RegisterBenchmark("BM_RenderContextStartUp", BM_RenderContextStartUp)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_BareFilamentStartUp", BM_BareFilamentStartUp)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(5);

  // Interleaved and repeated unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool has_repetitions = false, has_interleave = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    has_repetitions |= arg.rfind("--benchmark_repetitions", 0) == 0;
    has_interleave |= arg.rfind("--benchmark_enable_random_interleaving", 0) == 0;
  }
  if (!has_repetitions) args.push_back(repetitions.data());
  if (!has_interleave) args.push_back(interleave.data());
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("load average: %s\n", LoadAverage().c_str());
  return 0;
}
