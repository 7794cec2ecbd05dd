// libFuzzer harness of model descriptions through the model scene: the input is loaded as a JSON
// model by the engine (within a memory limit below libFuzzer's), and what loads is turned into
// renderer content on a render context on Filament's NOOP back end: the scene configured from the
// model, its resources (textures, meshes), renderables, lights and decorations, two syncs with a
// step between, and one frame drawn with reflections, shadows, skybox and haze. Engine errors
// throw, as in a Python process, and are caught here; nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include <kinevo/kinevo.h>

#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/scene_view.h"
#include "studio/scene/model_scene.h"
#include "tests/studio/render/test_assets.h"

namespace {

struct ModelDeleter {
  void operator()(kvModel* m) const { kv_deleteModel(m); }
};
struct DataDeleter {
  void operator()(kvData* d) const { kv_deleteData(d); }
};

kinevo::RenderContext& Context() {
  static kinevo::RenderContext* context = [] {
    TestAssets::Use();
    return new kinevo::RenderContext(kvrfContextConfig_{}, filament::backend::Backend::NOOP);
  }();
  return *context;
}

constexpr int kSide = 64;

void DrawFrame(kinevo::RenderContext& context, kinevo::SceneView* scene,
               kinevo::RenderTarget* target) {
  kvrfRenderRequest_ request{};
  request.scene = scene;
  request.camera =
      kvvGLCamera_{{0, -3, 1}, {0, 1, 0}, {0, 0, 1}, 0, 0.1f, -0.1f, 0.1f, 0.1f, 50, 0};
  request.viewport = kvrRect_{0, 0, kSide, kSide};
  request.target = target;
  request.draw_mode = DRAW_MODE_DEFAULT;
  request.post_processing = request.reflections = request.shadows = true;
  request.skybox = request.haze = request.headlight = true;
  request.headlight_color[0] = request.headlight_color[1] = request.headlight_color[2] = 1;
  request.headlight_intensity = 1;
  context.Render(std::span(&request, 1), {});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KINEVO_MEMORY_LIMIT", "256M", 1);
  kvu_setErrorMode(kvERRMODE_THROW);
  kvu_setLogHandler([](const kvLogRecord*) {});  // keep the output quiet
  Context();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char error[256];
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<kvModel, ModelDeleter> m;
  try {
    m.reset(kv_parseModel(text.c_str(), error, sizeof(error)));
  } catch (const std::exception&) {
  }
  if (!m) return 0;
  kinevo::RenderContext& context = Context();
  try {
    std::unique_ptr<kvData, DataDeleter> d(kv_makeData(m.get()));
    if (!d) return 0;
    kv_forward(m.get(), d.get());
    kinevo::RenderTarget target(
        context.engine(),
        kvrfRenderTargetConfig_{kSide, kSide, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
    kinevo::SceneView scene(context.library(), context.cache());
    scene.ConfigureFromModel(m.get());
    {
      kinevo::studio::ModelScene model_scene(&context, &scene, m.get(),
                                             [](const char*, float, float, float) {});
      kvvOption options;
      kvv_defaultOption(&options);
      options.label = static_cast<int>(size % 3);  // labels and frames on some inputs
      options.frame = static_cast<int>(size / 3 % 3);
      kvvCamera camera;
      kvv_defaultCamera(&camera);
      const kvrRect_ viewport{0, 0, kSide, kSide};
      model_scene.Sync(m.get(), d.get(), viewport, &options, nullptr, camera, nullptr, 0);
      kv_step(m.get(), d.get());
      options.flags[0] = !options.flags[0];
      model_scene.Sync(m.get(), d.get(), viewport, &options, nullptr, camera, nullptr, 0);
      DrawFrame(context, &scene, &target);
    }
    DrawFrame(context, &scene, &target);
  } catch (const std::exception&) {
  }
  context.Flush();
  return 0;
}
