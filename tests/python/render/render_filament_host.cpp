// A test-only extension module that holds the `_render_filament` submodule alone, for tests that
// need it without the rest of `_studio` (and without the engine's Python package), with probes:
// a textured box drawn on OpenGL through the submodule's upload path, owning Texture handles
// from a NOOP context, and a struct with embedded value structs.
#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <filament/Engine.h>
#include <filament/LightManager.h>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "platform/process/fork_gate.h"
#include "python/render/field_kinds.h"
#include "python/render/handles.h"
#include "python/render/registration.h"
#include "python/render/upload_data.h"
#include "studio/render/light.h"
#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/renderer_lock_knob.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_view.h"
#include "studio/render/texture.h"
#include "tests/studio/render/front_camera.h"
#include "tests/studio/render/test_assets.h"

namespace {

// Width and height of the target, the viewport and the pixel buffer alike, so a picture from
// BoxProbe::Render is 64 * 64 * 4 = 16384 bytes.
constexpr int kSize = 64;
constexpr int kTextureSize = 16;

// A unit box seen from the front, coloured by a 16 x 16 RGBA texture.
class BoxProbe {
 public:
  // The context comes first because every other member is made from its engine, library or cache.
  // The texture is created here without pixels, which come later through Upload.
  BoxProbe() {
    TestAssets::Use();
    context_ =
        std::make_unique<kinevo::RenderContext>(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, 0});
    const float clear[4] = {0.2f, 0.4f, 0.8f, 1.0f};
    context_->SetClearColor(clear);
    scene_ = std::make_unique<kinevo::SceneView>(context_->library(), context_->cache());
    target_ = std::make_unique<kinevo::RenderTarget>(
        context_->engine(),
        kvrfRenderTargetConfig_{kSize, kSize, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
    texture_.reset(new kvrfTexture_(
        context_->engine(),
        {kTextureSize, kTextureSize, PIXEL_FORMAT_RGBA8, kvCOLORSPACE_LINEAR, kvTEXTURE_2D}, 0));
    box_ = std::make_unique<kinevo::Renderable>(kvrfRenderableParams_{true, true, 0},
                                                context_->cache());
    box_->SetMesh(context_->library()->GetBuiltinMeshes(8, 16, 2)->mesh(5), 0, 0);
    kvrfMaterial_ material = kvrf_defaultMaterial();
    // The material holds a plain pointer, so texture_ keeps the ownership and has to outlive box_.
    material.color_texture = texture_.get();
    box_->SetMaterial(material);
    scene_->AddToScene(box_.get());
  }
  // The order is spelled out because the implicit one, the reverse of declaration, would destroy
  // the texture before the target and the scene. Here the box goes first, then the scene it was
  // added to, and the context last, since its engine made the rest.
  ~BoxProbe() {
    box_.reset();
    scene_.reset();
    target_.reset();
    texture_.reset();
    context_.reset();
  }

  // Writes into the texture object the box's material already points at, so the material is not
  // set again after an upload.
  void Upload(const kvrfTextureData_& data) { kinevo::python::UploadTextureData(*texture_, data); }

  // Draws one frame and returns its pixels as RGBA bytes. The bytes object copies them, which it
  // must, as the vector dies on return.
  pybind11::bytes Render() {
    kvrfRenderRequest_ request{};
    request.scene = scene_.get();
    request.camera = FrontCamera();
    request.viewport = {0, 0, kSize, kSize};
    request.target = target_.get();
    // The constructor adds no light to the scene, so the request's own headlight is what lights
    // the box.
    request.headlight = true;
    request.headlight_color[0] = request.headlight_color[1] = request.headlight_color[2] = 1;
    request.headlight_intensity = 100000;
    std::vector<uint8_t> pixels(kSize * kSize * 4, 0);
    // The read refers to the vector's memory without owning it. The vector must keep its size and
    // stay alive through the Render call, and the pixels are taken as complete once that call
    // returns.
    const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(), nullptr, nullptr};
    context_->Render({&request, 1}, {&read, 1});
    return pybind11::bytes(reinterpret_cast<const char*>(pixels.data()), pixels.size());
  }

 private:
  std::unique_ptr<kinevo::RenderContext> context_;
  std::unique_ptr<kinevo::SceneView> scene_;
  std::unique_ptr<kinevo::RenderTarget> target_;
  kinevo::TexturePtr texture_;
  std::unique_ptr<kinevo::Renderable> box_;
};

// Owning Texture handles from a NOOP context, made the way Context.create_texture makes them.
class TextureFactory {
 public:
  TextureFactory() {
    TestAssets::Use();
    // The NOOP backend does no drawing, so handles can be tested on a machine without a GPU or a
    // display.
    context_ = std::make_unique<kinevo::RenderContext>(kvrfContextConfig_{},
                                                       filament::backend::Backend::NOOP);
  }
  kinevo::python::PyTexture Create() {
    // Each call makes a new 4 x 4 texture on this factory's engine and gives it to the handle, so
    // the factory must outlive the handles it returns.
    return kinevo::python::PyTexture::Owning(new kvrfTexture_(
        context_->engine(), {4, 4, PIXEL_FORMAT_RGBA8, kvCOLORSPACE_LINEAR, kvTEXTURE_2D}, 0));
  }

 private:
  std::unique_ptr<kinevo::RenderContext> context_;
};

// A struct embedding two value structs, for the nested-struct properties.
struct NestedProbe {
  kvvGLCamera_ camera{};
  kvrRect_ viewport{};
};

// What a light stores and what its Filament light holds.
pybind11::dict LightState(const kinevo::python::PyLight& handle) {
  // Reads straight through the handle, so the caller must pass one that still holds a light.
  const kinevo::Light& light = *handle.ptr;
  const kvrfLightParams_& p = light.params();
  pybind11::dict state;
  state["cast_shadow"] = p.cast_shadow;
  state["color"] = pybind11::make_tuple(p.color[0], p.color[1], p.color[2]);
  state["intensity"] = p.intensity;
  state["range"] = p.range;
  state["cutoff"] = p.cutoff;
  state["softness"] = p.softness;
  state["shadow_map_size"] = p.shadow_map_size;
  state["bulb_radius"] = p.bulb_radius;
  state["active"] = light.active();
  // Image lights get no engine_ keys, so a caller has to expect them to be absent. For the others,
  // stored and engine values sit side by side to be compared; Filament gives the outer cone in
  // radians.
  if (!light.is_image()) {
    filament::LightManager& lights = light.engine()->getLightManager();
    const auto i = lights.getInstance(light.entity());
    const auto color = lights.getColor(i);
    state["engine_color"] = pybind11::make_tuple(color.r, color.g, color.b);
    state["engine_intensity"] = lights.getIntensity(i);
    state["engine_falloff"] = lights.getFalloff(i);
    state["engine_outer_cone"] = lights.getSpotLightOuterCone(i);
    state["engine_shadow_caster"] = lights.isShadowCaster(i);
    state["engine_shadow_map_size"] = lights.getShadowOptions(i).mapSize;
  }
  return state;
}

// Seconds to render and read `frames` frames of a lit box on a floor at width x height, the
// scene the Python benchmark draws, made and drawn from C++ alone.
double TimeFrames(int width, int height, int frames) {
  TestAssets::Use();
  // The objects below are locals made after the context they draw on, so they are destroyed before
  // it, in reverse order. Keep the context declared first.
  kinevo::RenderContext context(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, 0});
  kinevo::SceneView scene(context.library(), context.cache());
  kinevo::RenderTarget target(
      context.engine(),
      kvrfRenderTargetConfig_{width, height, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F});
  kinevo::Renderable box(kvrfRenderableParams_{true, true, 0}, context.cache());
  kinevo::Renderable floor(kvrfRenderableParams_{true, true, 0}, context.cache());
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float box_pos[3] = {0, 0, 0}, box_size[3] = {0.5f, 0.5f, 0.5f};
  const float floor_pos[3] = {0, 0, -1}, floor_size[3] = {4, 4, 0.05f};
  // Inside the tuples the arrays decay to const float*, which gives both tuples the same type, as
  // a braced list in a range-for needs.
  for (auto [r, pos, size] :
       {std::tuple{&box, box_pos, box_size}, std::tuple{&floor, floor_pos, floor_size}}) {
    r->SetGeomMesh(kvGEOM_BOX, 8, 16, 2);
    r->SetMaterial(kvrf_defaultMaterial());
    r->SetPose(pos, identity);
    r->SetSize(size);
    scene.AddToScene(r);
  }
  // Filled by position, so the values must follow the order in which kvrfLightParams_ declares its
  // fields.
  kvrfLightParams_ params{
      kvLIGHT_DIRECTIONAL, nullptr, {1, 1, 1}, 100000, false, 10, 180, 0, 2048, 0};
  kinevo::Light light(context.engine(), params);
  const float light_pos[3] = {0, 0, 10}, light_dir[3] = {0, 0, -1};
  light.SetPose(light_pos, light_dir);
  scene.AddToScene(&light);
  kvrfRenderRequest_ request{};
  request.scene = &scene;
  request.camera = FrontCamera();
  request.viewport = {0, 0, width, height};
  request.target = &target;
  request.post_processing = request.reflections = request.shadows = true;
  request.skybox = request.haze = true;
  // The cast makes the whole product a size_t. At 32768 x 32768 the size is 4294967296 bytes, more
  // than an int can hold.
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  const kvrfReadPixelsRequest_ read{nullptr, pixels.data(), pixels.size(), nullptr, nullptr};
  // This frame is drawn before the clock starts, so one-time work done for a first frame is not
  // counted.
  context.Render({&request, 1}, {&read, 1});  // warm up
  const auto start = std::chrono::steady_clock::now();
  // Each pass includes the readback and overwrites the same buffer. With frames at zero or below
  // the loop does not run, and the result is close to 0.
  for (int i = 0; i < frames; ++i) context.Render({&request, 1}, {&read, 1});
  // Converts the clock's ticks to fractional seconds: 1500 ms comes out as 1.5.
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

}  // namespace

PYBIND11_MODULE(_render_filament_host, m) {
  // Set up before the definitions below, because pybind11 writes a function's signature when it is
  // defined and can name only classes registered by then.
  pybind11::module_ sub = m.def_submodule("_render_filament");
  kinevo::python::InitRenderFilamentSubmodule(sub);
  // module_local keeps this registration inside the module, so it cannot clash with another
  // extension binding the same C++ type.
  pybind11::class_<BoxProbe>(m, "BoxProbe", pybind11::module_local())
      .def(pybind11::init<>())
      .def("upload", &BoxProbe::Upload, pybind11::arg("data"))
      .def("render", &BoxProbe::Render);
  // Each texture keeps its factory (and so its engine) alive.
  pybind11::class_<TextureFactory>(m, "TextureFactory", pybind11::module_local())
      .def(pybind11::init<>())
      .def("create", &TextureFactory::Create, pybind11::keep_alive<0, 1>());
  // Needs a handle with a texture behind it, as ptr is followed without a check.
  m.def("texture_id", [](const kinevo::python::PyTexture& t) { return t.ptr->id; });
  // A raw image of the struct, including any padding and pointers. A set color_texture shows up as
  // an address, so such bytes are comparable only within one process.
  m.def("material_bytes", [](const kvrfMaterial_& material) {
    return pybind11::bytes(reinterpret_cast<const char*>(&material), sizeof(material));
  });
  // BoxProbe, TextureFactory and time_frames do this themselves; it is for tests that make a
  // context in another way.
  m.def("use_test_assets", [] { TestAssets::Use(); });
  // The renderer information struct, which the submodule leaves to other modules to register.
  pybind11::class_<kvrRendererInfo_>(m, "RendererInfo")
      .def(pybind11::init<>())
      .def_property_readonly("renderer_name",
                             [](const kvrRendererInfo_& i) {
                               // A null name becomes the text "<null>", since a std::string cannot
                               // be built from a null pointer and a test can then tell null from
                               // empty.
                               return std::string(i.renderer_name ? i.renderer_name : "<null>");
                             })
      .def_property_readonly("graphics_api_name", [](const kvrRendererInfo_& i) {
        return std::string(i.graphics_api_name ? i.graphics_api_name : "<null>");
      });
  m.def("light_state", &LightState);
  m.def("layer_mask", [](const kinevo::python::PyRenderable& r) { return r.ptr->layer_mask(); });
  m.def("rotation", [](const kinevo::python::PyRenderable& r) {
    // Copies the nine floats in the order they are stored; Python receives them as a list.
    const float* m = r.ptr->trs().rotation;
    return std::vector<float>(m, m + 9);
  });
  m.def("time_frames", &TimeFrames, pybind11::arg("width"), pybind11::arg("height"),
        pybind11::arg("frames"));
  m.def("null_texture", [] { return kinevo::python::PyTexture::Borrowed(nullptr); });
  // A fork amid a context's making: the forks' wait, and the making stopped at a stage
  // (renderer_lock_knob.h) until let go.
  m.def("set_fork_wait_ms", [](int64_t milliseconds) {
    // Takes a plain integer because the pybind11 chrono conversions are not included here.
    kinevo::SetForkWaitForTesting(std::chrono::milliseconds(milliseconds));
  });
  // Arm the knob before the context's making begins, poll making_stopped until it is true, do the
  // fork, then call let_making_go. The stage is one of the MAKING_STAGES values.
  m.def("stop_making_at", [](int stage) { kinevo::making_knob.Arm(stage); });
  // The zero timeout makes this a poll. A longer wait would keep the GIL, which this binding does
  // not release, and so hold up the other Python threads.
  m.def("making_stopped", [] { return kinevo::making_knob.WaitStopped(std::chrono::seconds(0)); });
  m.def("let_making_go", [] { kinevo::making_knob.LetGo(); });
  // Taken from the enum itself, so tests use names and a renumbered stage needs no change in them.
  m.attr("MAKING_STAGES") = pybind11::dict(
      pybind11::arg("display_opened") = int(kinevo::MakingStage::DISPLAY_OPENED),
      pybind11::arg("driver_started") = int(kinevo::MakingStage::DRIVER_STARTED),
      pybind11::arg("engine_made") = int(kinevo::MakingStage::ENGINE_MADE),
      pybind11::arg("material_building") = int(kinevo::MakingStage::MATERIAL_BUILDING));
  pybind11::class_<NestedProbe> nested(m, "NestedProbe", pybind11::module_local());
  nested.def(pybind11::init<>());
  kinevo::python::DefNestedStruct(nested, "camera", &NestedProbe::camera);
  kinevo::python::DefNestedStruct(nested, "viewport", &NestedProbe::viewport);
}
