// Context: the render context, its factories of owning handles, frames and waits. Every call
// that reaches the renderer turns its reports into exceptions (RaiseReports). A context is used
// only from the thread that made it (Filament's job system runs there alone): calls from other
// threads are refused rather than raced.
#include <cstdint>
#include <memory>
#include <vector>

#include <kinevo/kinevo.h>
#include <kinevo/python/interpreter_lock.h>

#include "python/render/field_kinds.h"
#include "python/render/handles.h"
#include "python/render/keep_alive.h"
#include "python/render/object_registry.h"
#include "python/render/registration.h"
#include "python/render/renderer_errors.h"
#include "python/render/size_checks.h"
#include "studio/render/light.h"
#include "studio/render/mesh.h"
#include "studio/render/render_context.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/scene_view.h"
#include "studio/render/texture.h"

namespace kinevo::python {

namespace {

RenderContext* ContextOf(const PyContext& self) {
  if (!self.ptr) throw py::value_error("The context has no render context.");
  return self.ptr;
}

// Makes a renderer object of `context`, refused when a report came meanwhile, as an owning
// handle.
template <typename Wrapper, typename Make>
std::unique_ptr<Wrapper> MakeOwned(RenderContext* context, Make&& make) {
  BusyContext busy(context);  // the reports and the warning hook run Python code meanwhile
  RaiseReports reports;
  typename Wrapper::ObjectType* object = make();
  try {
    reports.Check();
  } catch (...) {
    DestroyRenderObject(object);
    throw;
  }
  RecordMaker(object, context);
  return std::make_unique<Wrapper>(Wrapper::Owning(object));
}

// A read request's buffer, pinned for the length of a render: the view keeps the memory where it
// is (a bytearray or an array with a view exported cannot be resized).
class PinnedBuffer {
 public:
  explicit PinnedBuffer(const py::object& buffer) {
    if (PyObject_GetBuffer(buffer.ptr(), &view_, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
      throw py::error_already_set();
    }
  }
  ~PinnedBuffer() { PyBuffer_Release(&view_); }
  PinnedBuffer(const PinnedBuffer&) = delete;
  PinnedBuffer& operator=(const PinnedBuffer&) = delete;
  uint8_t* data() const { return static_cast<uint8_t*>(view_.buf); }
  uint64_t size() const { return static_cast<uint64_t>(view_.len); }

 private:
  Py_buffer view_{};
};

// What a render keeps alive until its frame is done. On a thread that the interpreter ends
// during the frame, the lock is gone for good: the references and pins are left unreleased.
struct FrameHolds {
  std::vector<py::object> held;
  std::vector<std::unique_ptr<PinnedBuffer>> pinned;
  FrameHolds() = default;
  FrameHolds(const FrameHolds&) = delete;
  FrameHolds& operator=(const FrameHolds&) = delete;
  ~FrameHolds() {
    if (!EndedByInterpreter()) return;
    for (std::unique_ptr<PinnedBuffer>& pin : pinned) static_cast<void>(pin.release());
    for (py::object& ref : held) static_cast<void>(ref.release());
  }
};

// Every scene and target the requests name must be the context's own: another context's engine
// objects cannot be drawn here. None elements are refused by the caller.
void CheckRequestsBelong(const RenderContext* context, const std::vector<kvrfRenderRequest_*>& req,
                         const std::vector<kvrfReadPixelsRequest_*>& read) {
  for (const kvrfRenderRequest_* r : req) {
    if (!r) continue;
    CheckSameContext(r->scene, context, "The render request's scene");
    CheckSameContext(r->target, context, "The render request's target");
  }
  for (const kvrfReadPixelsRequest_* r : read) {
    if (r) CheckSameContext(r->target, context, "The read request's target");
  }
}

// Copies of the requests, and what they name held until the frame is done: another thread may
// drop the Python objects while the lock is released.
void TakeRequests(const RenderContext* context, const std::vector<kvrfRenderRequest_*>& req,
                  const std::vector<kvrfReadPixelsRequest_*>& read,
                  std::vector<kvrfRenderRequest_>* requests,
                  std::vector<kvrfReadPixelsRequest_>* reads, FrameHolds* holds) {
  CheckRequestsBelong(context, req, read);
  std::vector<py::object>& held = holds->held;
  std::vector<std::unique_ptr<PinnedBuffer>>& pinned = holds->pinned;
  requests->reserve(req.size());
  reads->reserve(read.size());
  for (size_t i = 0; i < req.size(); ++i) {
    if (!req[i]) throw py::type_error("render requests must be RenderRequest objects, not None");
    if (!req[i]->scene) {
      throw py::value_error("Render request " + std::to_string(i) +
                            " has no scene; set its scene before rendering it.");
    }
    CheckRenderRequest(i, *req[i]);
    requests->push_back(*req[i]);
    py::handle instance = InstanceOf(*req[i]);
    for (int slot : {kSlotScene, kSlotTarget}) {
      if (py::object ref = HeldByInstance(instance, slot)) held.push_back(std::move(ref));
    }
  }
  for (kvrfReadPixelsRequest_* r : read) {
    if (!r) throw py::type_error("read requests must be ReadRequest objects, not None");
    kvrfReadPixelsRequest_ copy = *r;
    py::handle instance = InstanceOf(*r);
    if (py::object buffer = HeldByInstance(instance, kSlotBuffer); buffer && copy.output) {
      pinned.push_back(std::make_unique<PinnedBuffer>(buffer));
      copy.output = pinned.back()->data();
      copy.output_size = pinned.back()->size();
      held.push_back(std::move(buffer));
    }
    if (py::object target = HeldByInstance(instance, kSlotTarget))
      held.push_back(std::move(target));
    reads->push_back(copy);
  }
}

uint64_t Render(PyContext& self, const std::vector<kvrfRenderRequest_*>& req,
                const std::vector<kvrfReadPixelsRequest_*>& read) {
  RenderContext* context = ContextOf(self);
  CheckContextFree(context);
  std::vector<kvrfRenderRequest_> requests;
  std::vector<kvrfReadPixelsRequest_> reads;
  FrameHolds holds;
  try {
    TakeRequests(context, req, read, &requests, &reads, &holds);
  } catch (...) {
    // A call whose requests are refused is a render call all the same: it counts its frame.
    context->CountRefusedFrame();
    throw;
  }
  BusyContext busy(context);
  RaiseReports reports;
  const uint64_t frame = WithoutGil([&] { return context->Render(requests, reads); });
  reports.Check();
  return frame;
}

const char* GraphicsApiName(const PyContext& self) {
  if (!self.ptr) return "";
  switch (self.ptr->backend()) {
    case filament::backend::Backend::OPENGL:
      return "opengl";
    case filament::backend::Backend::VULKAN:
      return "vulkan";
    default:
      return "unknown";
  }
}

}  // namespace

void RegisterContextInfo(py::module_& m) {
  ClassOf<PyContext>(m, "Context")
      .def(
          "get_renderer_info",
          [](const PyContext& self, kvrRendererInfo_* info) {
            if (!info) throw py::type_error("get_renderer_info() needs a renderer info, not None");
            info->renderer_name = "filament";
            info->graphics_api_name = GraphicsApiName(self);
          },
          py::arg("info"));
}

void RegisterContextFrameMethods(py::module_& m) {
  ClassOf<PyContext>(m, "Context")
      .def(
          "wait_for_frame",
          [](PyContext& self, uint64_t frame) {
            RenderContext* context = ContextOf(self);
            BusyContext busy(context);
            RaiseReports reports;
            WithoutGil([&] { context->WaitForFrame(frame); });
            reports.Check();
          },
          py::arg("frame"))
      .def("flush",
           [](PyContext& self) {
             RenderContext* context = ContextOf(self);
             BusyContext busy(context);
             RaiseReports reports;
             WithoutGil([&] { context->Flush(); });
             reports.Check();
           })
      .def(
          "set_clear_color",
          [](PyContext& self, const FloatVector<3>& color) {
            RenderContext* context = ContextOf(self);
            BusyContext busy(context);
            const float rgba[4] = {color[0], color[1], color[2], 1.0f};
            Reporting([&] { context->SetClearColor(rgba); });
          },
          py::arg("color"))
      .def(
          "get_frame_stats",
          [](PyContext& self, uint64_t frame, kvrfFrameStats_* stats_out) {
            if (!stats_out) throw py::type_error("get_frame_stats() needs a FrameStats, not None");
            RenderContext* context = ContextOf(self);
            CheckContextFree(context);
            context->GetFrameStats(frame, stats_out);
          },
          py::arg("frame"), py::arg("stats_out"));
}

void RegisterContextFactories(py::module_& m) {
  ClassOf<PyContext>(m, "Context")
      .def(py::init([](const kvrfContextConfig_& config) {
             RaiseReports reports;
             // Without the interpreter lock: making the engine may wait for another thread's
             // fork() (a fork waits while a context is made), and takes a while of its own.
             const kvrfContextConfig_ copy = config;  // the Python object may change meanwhile
             auto context = WithoutGil([&] { return std::make_unique<RenderContext>(copy); });
             reports.Check();
             RecordContextThread(context.get());
             return std::make_unique<PyContext>(PyContext::Owning(context.release()));
           }),
           py::arg("config"))
      .def(
          "create_texture",
          [](PyContext& self, const kvrfTextureConfig_& config) {
            CheckTextureSize(config);
            RenderContext* context = ContextOf(self);
            return MakeOwned<PyTexture>(
                context, [&] { return new kvrfTexture_(context->engine(), config, 0); });
          },
          py::arg("config"), KeepAliveAfterCall<0, 1>())
      .def(
          "create_mesh",
          [](PyContext& self, const kvrfMeshConfig_& config) {
            CheckMeshConfig(config);
            RenderContext* context = ContextOf(self);
            return MakeOwned<PyMesh>(context, [&] { return new Mesh(context->engine(), config); });
          },
          py::arg("config"), KeepAliveAfterCall<0, 1>())
      .def(
          "create_scene",
          [](PyContext& self, const kvrfSceneParams_&) {
            RenderContext* context = ContextOf(self);
            return MakeOwned<PyScene>(
                context, [&] { return new SceneView(context->library(), context->cache()); });
          },
          py::arg("config"), KeepAliveAfterCall<0, 1>())
      .def(
          "create_light",
          [](PyContext& self, const kvrfLightParams_& config) {
            CheckShadowMapSize(config.shadow_map_size);
            RenderContext* context = ContextOf(self);
            CheckSameContext(config.texture, context, "The light's texture");
            auto light =
                MakeOwned<PyLight>(context, [&] { return new Light(context->engine(), config); });
            // An image light keeps the texture it was made from.
            HoldReference(light->ptr, kSlotLightTexture,
                          HeldFor<PyTexture>(config.texture, HeldByInstance(InstanceOf(config),
                                                                            kSlotLightTexture)));
            return light;
          },
          py::arg("config"), KeepAliveAfterCall<0, 1>())
      .def(
          "create_renderable",
          [](PyContext& self, const kvrfRenderableParams_& config) {
            RenderContext* context = ContextOf(self);
            return MakeOwned<PyRenderable>(
                context, [&] { return new Renderable(config, context->cache()); });
          },
          py::arg("config"), KeepAliveAfterCall<0, 1>())
      .def(
          "create_render_target",
          [](PyContext& self, const kvrfRenderTargetConfig_& config) {
            CheckTargetSize(config.width, config.height);
            RenderContext* context = ContextOf(self);
            return MakeOwned<PyRenderTarget>(
                context, [&] { return new RenderTarget(context->engine(), config); });
          },
          py::arg("config"), KeepAliveAfterCall<0, 1>());
}

void RegisterContextRender(py::module_& m) {
  ClassOf<PyContext>(m, "Context").def("render", &Render, py::arg("req"), py::arg("read"));
}

}  // namespace kinevo::python
