// kinevo._studio.native_viewer_cc: the model scene and the Dear ImGui bridge for Python.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>
#include <kinevo/python/interpreter_lock.h>
#include <kinevo/python/item_cast.h>
#include <kinevo/python/kv_wrapper.h>

#include "python/render/handles.h"
#include "python/render/keep_alive.h"
#include "python/render/object_registry.h"
#include "python/studio/engine_args.h"
#include "python/studio/submodules.h"
#include "studio/render/render_limits.h"
#include "studio/scene/imgui_bridge.h"
#include "studio/scene/model_scene.h"
#include "studio/ux/label_overlay.h"
#include "studio/ux/ui_contexts.h"
#include "studio/web/headless_ui.h"
#include "studio/web/image_upload_check.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

using kinevo::studio::ModelScene;

// A model scene and a bridge fill a scene that their context may be rendering on its own thread
// with the interpreter lock released, while another thread drops them: they go as the context's
// renderer objects go, at once or, while the context is busy, once its call has ended. Until then
// they hold what they borrow (the context, the scene, the model), which the object's own
// keep-alive links let go of as soon as the Python object goes.
template <typename T>
struct ReleasedWithContext {
  void operator()(T* object) const noexcept {
    try {
      ReleaseRenderObject(object, [](void* gone) { delete static_cast<T*>(gone); });
    } catch (...) {
      // Out of memory queueing it: it is left to the end of the process.
    }
  }
};
template <typename T>
using ContextHolder = std::unique_ptr<T, ReleasedWithContext<T>>;

template <typename T>
T* BorrowingFromPython(T* object, RenderContext* context, py::handle ctx, py::handle scene,
                       py::handle model) {
  RecordMaker(object, context);
  for (auto [slot, held] :
       {std::pair{kSlotContext, ctx}, std::pair{kSlotScene, scene}, std::pair{kSlotModel, model}}) {
    if (held) HoldReference(object, slot, py::reinterpret_borrow<py::object>(held));
  }
  return object;
}

ModelScene* MakeModelScene(const PyContext& ctx, const PyScene& scene,
                           const KvWrapper<kvModel_>& model) {
  if (!ctx.ptr || !scene.ptr || !model.get()) throw py::value_error("Object has been destroyed.");
  CheckSameContext(scene.ptr, ctx.ptr, "The scene");
  // Held while the scene is built: the warnings of the model's settings run Python code (a hook,
  // a log handler), which must not use the context meanwhile.
  BusyContext busy(ctx.ptr);
  return BorrowingFromPython(
      new ModelScene(ctx.ptr, scene.ptr, model.get(), &kinevo::studio::DrawLabelOverlay), ctx.ptr,
      InstanceOf(ctx), InstanceOf(scene), InstanceOf(model));
}

// The sizes the scene's tables were made for; a model of other sizes would be read out of bounds.
bool SameSizes(const kvModel* a, const kvModel* b) {
  return a == b ||
         (a->nbody == b->nbody && a->ngeom == b->ngeom && a->nlight == b->nlight &&
          a->nmesh == b->nmesh && a->nflex == b->nflex && a->nskin == b->nskin &&
          a->ntex == b->ntex && a->nmat == b->nmat && a->nsite == b->nsite && a->ncam == b->ncam &&
          a->nv == b->nv && a->nq == b->nq && a->nhfield == b->nhfield && a->ntendon == b->ntendon);
}

void Sync(ModelScene& self, int32_t width, int32_t height, const KvWrapper<kvModel_>& model,
          const KvWrapper<kvData_>& data, const KvWrapper<kvvPerturb_>& perturb,
          const KvWrapper<kvvCamera_>& camera, const KvWrapper<kvvOption_>& vis_options,
          const py::iterable& extra_geoms) {
  if (!model.get() || !data.get() || !perturb.get() || !camera.get() || !vis_options.get()) {
    throw py::value_error("Object has been destroyed.");
  }
  if (!SameSizes(self.resources()->model, model.get())) {
    throw py::value_error(
        "The model's sizes differ from those of the model the scene was made for.");
  }
  RequireDataFitsModel(model.get(), data.get());
  // The scene draws at most as many geoms as its visual scene holds: only those are kept, and
  // room for them alone is reserved, whatever length the caller's list states. Every item is
  // still checked.
  const size_t room = static_cast<size_t>(std::max(self.decorations()->visual_scene().maxgeom, 0));
  std::vector<kvvGeom_> geoms;
  const Py_ssize_t hint = PyObject_LengthHint(extra_geoms.ptr(), 0);
  if (hint < 0) {
    PyErr_Clear();
  } else {
    geoms.reserve(std::min(static_cast<size_t>(hint), room));
  }
  size_t index = 0;
  for (py::handle item : extra_geoms) {
    if (item.is_none()) {
      throw py::type_error(
          ItemTypeText("extra_geoms", index, item, py::type::of<KvWrapper<kvvGeom_>>()));
    }
    const auto& geom = CastItem<KvWrapper<kvvGeom_>>(item, index++, "extra_geoms");
    if (geom.get() && geoms.size() < room) geoms.push_back(*geom.get());
  }
  BusyContext busy(self.resources()->context);
  WithoutGil([&] {
    self.Sync(model.get(), data.get(), kvrRect_{0, 0, width, height}, vis_options.get(),
              perturb.get(), *camera.get(), geoms.data(), static_cast<int64_t>(geoms.size()));
  });
}

// `img` arrives as its own copy: bytes and bytearray as they are, str as its UTF-8 bytes. The id
// is the bridge's unsigned 64-bit id, taken from and handed back to Python as a signed value.
// `bpp` is not used: the bytes per pixel follow from the length.
int64_t UploadImage(ImguiBridge& self, int64_t tex_id, const std::string& bytes, int32_t width,
                    int32_t height, int32_t /*bpp*/) {
  // Empty bytes only remove the image under the id (none under 0); anything else must be an
  // image the renderer can hold. Bytes that do not make the image are the bridge's own error,
  // reported through the engine's error function (kinevo.EngineError).
  if (kinevo::studio::MakesRgbOrRgbaImage(width, height, bytes.size())) {
    if (std::optional<std::string> refusal =
            kinevo::studio::ImageUploadRefusal(width, height, 0, bytes.size(), MaxTextureSide(),
                                               kinevo::studio::PixelBytes::RGB_OR_RGBA)) {
      throw py::value_error(*refusal);
    }
  }
  BusyContext busy(self.context());
  return WithoutGil([&] {
    return static_cast<int64_t>(
        self.UploadImage(static_cast<uint64_t>(tex_id), bytes.data(), bytes.size(), width, height));
  });
}

// `mutex`, taken without waiting for it while the interpreter lock is held: while another thread
// holds it, the wait runs without the interpreter lock and the mutex is tried again once the lock
// is back, so the mutex is never held while waiting for the interpreter lock either.
std::unique_lock<std::mutex> LockBesideGil(std::mutex& mutex) {
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  while (!lock.owns_lock()) {
    WithoutGil([&] { std::lock_guard<std::mutex> wait(mutex); });
    lock.try_lock();
  }
  return lock;
}

void Update(ImguiBridge& self) {
  // The bridge's reports and a garbage collection run Python code, which must not use the context
  // meanwhile.
  BusyContext busy(self.context());
  // A streamed interface's frame: uploads to that interface may run on any thread, and Dear
  // ImGui's Render, the texture requests and the draw lists read its images' textures. They are
  // read under the interface's image lock, as its own EndFrame reads them. The interface stays
  // alive while the lock is waited for without the interpreter lock (the reference goes last).
  py::object interface_ref;
  // The frame may have been drawn on another thread; it is this thread's until its draw data is
  // turned into the scene's content. Refused while it is being drawn.
  kinevo::studio::FrameHandOver hand_over;
  kinevo::studio::HeadlessUi* streamed =
      kinevo::studio::HeadlessUi::OfContext(ImGui::GetCurrentContext());
  std::unique_lock<std::mutex> images;
  if (streamed) {
    interface_ref = py::cast(streamed, py::return_value_policy::reference);
    images = LockBesideGil(streamed->images_mutex());
  }
  self.Update();
}

}  // namespace

void InitNativeViewerSubmodule(py::module_& m) {
  ImportStructs();

  py::class_<ImguiBridge, ContextHolder<ImguiBridge>>(m, "ImguiBridge", py::module_local())
      .def(py::init([](const PyContext& ctx, const PyScene& scene) {
             if (!ctx.ptr || !scene.ptr) throw py::value_error("Object has been destroyed.");
             CheckSameContext(scene.ptr, ctx.ptr, "The scene");
             CheckContextFree(ctx.ptr);
             return BorrowingFromPython(new ImguiBridge(ctx.ptr, scene.ptr), ctx.ptr,
                                        InstanceOf(ctx), InstanceOf(scene), py::handle());
           }),
           py::arg("ctx"), py::arg("scene"), KeepAliveAfterCall<1, 2>(), KeepAliveAfterCall<1, 3>())
      .def("update", &Update)
      .def("upload_image", &UploadImage, py::arg("tex_id"), py::arg("img"), py::arg("width"),
           py::arg("height"), py::arg("bpp"));

  py::class_<ModelScene, ContextHolder<ModelScene>>(m, "ModelScene", py::module_local())
      .def(py::init(&MakeModelScene), py::arg("ctx"), py::arg("scene"), py::arg("model"),
           KeepAliveAfterCall<1, 2>(), KeepAliveAfterCall<1, 3>(), KeepAliveAfterCall<1, 4>())
      .def("sync", &Sync, py::arg("width"), py::arg("height"), py::arg("model"), py::arg("data"),
           py::arg("perturb"), py::arg("camera"), py::arg("vis_options"), py::arg("extra_geoms"))
      .def("get_headlight_intensity",
           [](const ModelScene& self) { return static_cast<double>(self.headlight_intensity()); });

  m.def("render_to_pixels", [](int32_t mode) { return mode == 4 || mode == 5; });
}

}  // namespace kinevo::python
