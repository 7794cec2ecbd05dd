// ModelResources, ModelRenderables, ModelLights and ModelDecorations: the model scene's objects,
// one by one, for Python code that draws an engine model into a scene of its own. Each object
// keeps the Python objects it was built from alive (its native object points into them).
//
// Beyond the model scene's own checks, the bindings refuse what would make it read or write out
// of bounds or race a frame: simulation data made for a model of other sizes, a scene of another
// render context, a negative geom capacity, and calls from a thread other than the context's.
// The handles that get_renderable and get_light hand out keep their producer alive, so they stay
// valid for as long as Python holds them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kinevo/kinevo.h>
#include <kinevo/python/kv_wrapper.h>
#include <kinevo/python/sequence_arg.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "platform/process/never_destroyed.h"
#include "python/render/data_fit.h"
#include "python/render/handles.h"
#include "python/render/keep_alive.h"
#include "python/render/object_registry.h"
#include "python/render/registration.h"
#include "python/render/renderer_errors.h"
#include "studio/scene/model_decorations.h"
#include "studio/scene/model_lights.h"
#include "studio/scene/model_renderables.h"
#include "studio/scene/model_resources.h"

namespace kinevo::python {

namespace {

constexpr int kDefaultDecorationGeoms = 2000;

// The engine model each model object reads, for the data checks of its updates.
// Made as the module loads, never destroyed.
[[gnu::init_priority(kMadeAtLoad)]] NeverDestroyed<std::unordered_map<const void*, const kvModel*>>
    model_table;

std::unordered_map<const void*, const kvModel*>& ModelTable() {
  return *model_table;
}

const kvModel* ModelOf(const void* object) {
  auto it = ModelTable().find(object);
  return it == ModelTable().end() ? nullptr : it->second;
}

// The parts of a model object that Python may have handles of: when the parts have gone, so do
// their records and what they held for Python (the mesh and textures given to a renderable).
std::vector<const void*> PartsOf(const void*) {
  return {};
}

std::vector<const void*> PartsOf(const ModelRenderables* object) {
  std::vector<const void*> parts;
  const kvModel* m = ModelOf(object);
  if (!m) return parts;
  const std::pair<int, int> singles[] = {
      {kvOBJ_GEOM, m->ngeom}, {kvOBJ_SITE, m->nsite}, {kvOBJ_SKIN, m->nskin}};
  for (const auto& [type, count] : singles) {
    for (int i = 0; i < count; ++i) {
      if (Renderable* part = object->GetRenderable(type, i, 0)) parts.push_back(part);
    }
  }
  const std::pair<int, int> lists[] = {
      {kvOBJ_FLEX, m->nflex}, {kvOBJ_TENDON, m->ntendon}, {kvOBJ_ACTUATOR, m->nactuator}};
  for (const auto& [type, count] : lists) {
    for (int i = 0; i < count; ++i) {
      for (int sub = 0; Renderable* part = object->GetRenderable(type, i, sub); ++sub) {
        parts.push_back(part);
      }
    }
  }
  return parts;
}

std::vector<const void*> PartsOf(const ModelLights* object) {
  std::vector<const void*> parts;
  for (const LightPtr& light : object->lights()) {
    if (light) parts.push_back(light.get());
  }
  return parts;
}

// Deletes a model object with the interpreter lock held; while its render context is inside a
// call that released the lock (a frame in another thread), once that call has ended.
template <typename T>
struct ReleaseModelObject {
  void operator()(T* object) const {
    ReleaseRenderObject(object, [](void* p) {
      T* model_object = static_cast<T*>(p);
      const std::vector<const void*> parts = PartsOf(model_object);
      ModelTable().erase(p);
      delete model_object;
      for (const void* part : parts) {
        ForgetMaker(part);
        DropHeldReferences(part);
      }
    });
  }
};

template <typename T>
using ModelHolder = std::unique_ptr<T, ReleaseModelObject<T>>;

// Builds a model object of `context` that reads `model`; an error the model scene reports
// meanwhile fails the construction and releases what was built.
template <typename T, typename Make>
ModelHolder<T> Build(RenderContext* context, const kvModel* model, Make&& make) {
  BusyContext busy(context);  // the reports and the warning hook run Python code meanwhile
  RaiseReports reports;
  ModelHolder<T> object(make());
  RecordMaker(object.get(), context);
  ModelTable()[object.get()] = model;
  reports.Check();
  return object;
}

RenderContext* LiveContextOf(const PyContext& ctx) {
  if (!ctx.ptr) throw py::value_error("The context has no render context.");
  CheckContextFree(ctx.ptr);
  return ctx.ptr;
}

const kvModel* RawModel(const KvWrapper<kvModel_>& model) {
  if (!model.get()) throw py::value_error("The model wrapper holds no model.");
  return model.get();
}

kvData* RawData(const KvWrapper<kvData_>& data) {
  if (!data.get()) throw py::value_error("The data wrapper holds no data.");
  return data.get();
}

// The scene's view, which must belong to `context`: renderables of one engine cannot be drawn in
// a scene of another.
SceneView* SceneOf(const PyScene& scene, const RenderContext* context) {
  if (!scene.ptr) throw py::value_error("The scene handle holds no scene.");
  CheckSameContext(scene.ptr, context, "The scene");
  CheckObjectFree(scene.ptr);
  return scene.ptr;
}

// The model object's model, after checking that `data` was made for a model of its sizes: the
// updates index the data's arrays with the model's counts. The engine's state query checks that
// and reads nothing for an empty selection.
const kvModel* CheckedModel(const void* object, const kvData* data) {
  CheckObjectFree(object);
  const kvModel* model = ModelOf(object);
  if (model == nullptr || !DataFitsModel(model, data)) {
    throw py::value_error("The data was made for a model of other sizes than this object's model.");
  }
  return model;
}

// A handle of `object`, or None, that keeps the model object `owner` (and so `object`) alive.
// The object counts as made by the owner's context, so that its handle's methods are refused
// from other threads like those of the context's own objects.
template <typename Wrapper, typename Owner>
std::optional<Wrapper> HandleOf(typename Wrapper::ObjectType* object, const Owner& owner) {
  if (!object) return std::nullopt;
  RecordMaker(object, MakerOf(&owner));
  return Wrapper::Sharing(object, py::reinterpret_borrow<py::object>(InstanceOf(owner)));
}

}  // namespace

void RegisterModelObjects(py::module_& m) {
  py::class_<ModelResources, ModelHolder<ModelResources>>(m, "ModelResources", py::module_local())
      .def(py::init([](const PyContext& ctx, const KvWrapper<kvModel_>& model) {
             RenderContext* context = LiveContextOf(ctx);
             const kvModel* raw = RawModel(model);
             return Build<ModelResources>(context, raw,
                                          [&] { return new ModelResources(raw, context); });
           }),
           py::arg("ctx"), py::arg("model"), KeepAliveAfterCall<1, 2>(),
           KeepAliveAfterCall<1, 3>());

  py::class_<ModelRenderables, ModelHolder<ModelRenderables>>(m, "ModelRenderables",
                                                              py::module_local())
      .def(py::init([](const PyScene& scene, ModelResources& model_resources) {
             CheckObjectFree(&model_resources);
             SceneView* view = SceneOf(scene, model_resources.context);
             return Build<ModelRenderables>(model_resources.context, model_resources.model, [&] {
               return new ModelRenderables(view, &model_resources);
             });
           }),
           py::arg("scene"), py::arg("model_resources"), KeepAliveAfterCall<1, 2>(),
           KeepAliveAfterCall<1, 3>())
      .def(
          "update",
          [](ModelRenderables& self, const KvWrapper<kvData_>& data) {
            kvData* raw = RawData(data);
            CheckedModel(&self, raw);
            ReportingOn(&self, [&] { self.Update(raw); });
          },
          py::arg("data"))
      .def(
          "set_options",
          [](ModelRenderables& self, const KvWrapper<kvvOption_>& opt) {
            if (!opt.get()) throw py::value_error("The options wrapper holds no options.");
            CheckObjectFree(&self);
            ReportingOn(&self, [&] { self.SetOptions(*opt.get()); });
          },
          py::arg("opt"))
      .def(
          "get_renderable",
          [](const ModelRenderables& self, kvtObj obj_type, int32_t obj_index, int32_t sub_index) {
            return HandleOf<PyRenderable>(self.GetRenderable(obj_type, obj_index, sub_index), self);
          },
          py::arg("obj_type"), py::arg("obj_index"), py::arg("sub_index") = -1);

  py::class_<ModelLights, ModelHolder<ModelLights>>(m, "ModelLights", py::module_local())
      .def(py::init([](const PyScene& scene, ModelResources& model_resources) {
             CheckObjectFree(&model_resources);
             SceneView* view = SceneOf(scene, model_resources.context);
             return Build<ModelLights>(model_resources.context, model_resources.model,
                                       [&] { return new ModelLights(view, &model_resources); });
           }),
           py::arg("scene"), py::arg("model_resources"), KeepAliveAfterCall<1, 2>(),
           KeepAliveAfterCall<1, 3>())
      .def(
          "update",
          [](ModelLights& self, const KvWrapper<kvData_>& data) {
            kvData* raw = RawData(data);
            CheckedModel(&self, raw);
            ReportingOn(&self, [&] { self.Update(raw); });
          },
          py::arg("data"))
      .def(
          "get_light",
          [](const ModelLights& self, int32_t index) -> std::optional<PyLight> {
            const auto& lights = self.lights();
            if (index < 0 || static_cast<size_t>(index) >= lights.size()) return std::nullopt;
            return HandleOf<PyLight>(lights[static_cast<size_t>(index)].get(), self);
          },
          py::arg("index"));

  py::class_<ModelDecorations, ModelHolder<ModelDecorations>>(m, "ModelDecorations",
                                                              py::module_local())
      .def(py::init([](const PyContext& ctx, const PyScene& scene, const KvWrapper<kvModel_>& model,
                       int32_t num_geoms) {
             if (num_geoms < 0) {
               throw py::value_error("num_geoms must not be negative, got " +
                                     std::to_string(num_geoms) + ".");
             }
             RenderContext* context = LiveContextOf(ctx);
             SceneView* view = SceneOf(scene, context);
             const kvModel* raw = RawModel(model);
             return Build<ModelDecorations>(
                 context, raw, [&] { return new ModelDecorations(context, view, raw, num_geoms); });
           }),
           py::arg("ctx"), py::arg("scene"), py::arg("model"),
           py::arg("num_geoms") = kDefaultDecorationGeoms, KeepAliveAfterCall<1, 2>(),
           KeepAliveAfterCall<1, 3>(), KeepAliveAfterCall<1, 4>())
      .def(
          "update",
          [](ModelDecorations& self, const KvWrapper<kvData_>& data, const kvvOption_& vis_option,
             const kvvPerturb_& perturb, const kvvCamera_& camera, const kvrRect_& viewport,
             const SequenceArg<kvvGeom_>& extra_geoms) {
            kvData* raw = RawData(data);
            CheckedModel(&self, raw);
            // No more than the visual scene holds is drawn, nor kept.
            const std::vector<kvvGeom_> geoms = KeptItems(
                extra_geoms, static_cast<size_t>(std::max(self.visual_scene().maxgeom, 0)),
                "extra_geoms");
            ReportingOn(&self, [&] {
              self.Update(raw, &vis_option, &perturb, camera, viewport, LabelCallback{},
                          geoms.data(), static_cast<int64_t>(geoms.size()));
            });
          },
          py::arg("data"), py::arg("vis_option"), py::arg("perturb"), py::arg("camera"),
          py::arg("viewport"), py::arg("extra_geoms"));
}

}  // namespace kinevo::python
