// RenderRequest, ReadRequest and FrameStats. A request keeps alive the Scene and RenderTarget
// handles it names, and a read request the buffer it writes into, so that nothing a render reads
// or writes can go away while a request refers to it.
#include <optional>

#include "python/render/field_kinds.h"
#include "python/render/object_registry.h"
#include "python/render/registration.h"
#include "studio/render/render_types.h"

namespace kinevo::python {

namespace {

// The raw pointer and size are cleared before the hold is replaced by None, because dropping the
// hold may free the buffer's memory. A second call writes the same empty state again, so free()
// may be repeated, and set_buffer can be used afterwards. The target is left as it is.
void ForgetBuffer(kvrfReadPixelsRequest_& self) {
  self.output = nullptr;
  self.output_size = 0;
  HoldForInstance(InstanceOf(self), kSlotBuffer, py::none());
}

}  // namespace

void RegisterRequestStructs(py::module_& m) {
  const py::none none;

  py::class_<kvrfRenderRequest_> request(m, "RenderRequest", py::module_local());
  // `__init__` is written out by hand because the body needs the Python instance itself to attach
  // the handles to, and a py::init factory only returns the C++ value. is_new_style_constructor is
  // what makes pybind11 pass the value_and_holder as first argument.
  request.def(
      "__init__",
      [](py::detail::value_and_holder& v_h, const PyScene* scene,
         std::optional<kvvGLCamera_> camera, std::optional<kvrRect_> viewport,
         const PyRenderTarget* target, std::optional<kvrDrawMode_> draw_mode,
         std::optional<bool> post_processing, std::optional<bool> reflections,
         std::optional<bool> shadows, std::optional<bool> skybox, std::optional<bool> haze,
         std::optional<bool> headlight, std::optional<FloatVector<3>> headlight_color,
         std::optional<float> headlight_intensity) {
        // The record starts zeroed, so a camera or viewport that is not given stays all zeros.
        auto req = Zeroed<kvrfRenderRequest_>();
        // Only the raw pointer goes into the record; None or a missing scene gives a null one. The
        // pointer does not own anything, which is why the handle is held further down.
        req->scene = scene ? scene->ptr : nullptr;
        if (camera) req->camera = *camera;
        if (viewport) req->viewport = *viewport;
        req->target = target ? target->ptr : nullptr;
        req->draw_mode = draw_mode.value_or(DRAW_MODE_DEFAULT);
        // These defaults are literals and do not come from the renderer's default options: the
        // five effects from post_processing to haze are on, the headlight is off and its intensity
        // is 0. RenderRequest(shadows=False) thus turns off shadows alone.
        req->post_processing = post_processing.value_or(true);
        req->reflections = reflections.value_or(true);
        req->shadows = shadows.value_or(true);
        req->skybox = skybox.value_or(true);
        req->haze = haze.value_or(true);
        req->headlight = headlight.value_or(false);
        CopyOptional(req->headlight_color, headlight_color);
        req->headlight_intensity = headlight_intensity.value_or(0.0f);
        // The record is moved into the instance here, so `req` is empty afterwards and its fields
        // must all be set above. The holds come after it because they need the instance that
        // PlaceNew returns.
        py::handle self = PlaceNew(v_h, std::move(req));
        if (scene) HoldForInstance(self, kSlotScene, HandleObject(scene));
        if (target) HoldForInstance(self, kSlotTarget, HandleObject(target));
      },
      py::detail::is_new_style_constructor(), py::arg_v("scene", none), py::arg_v("camera", none),
      py::arg_v("viewport", none), py::arg_v("target", none), py::arg_v("draw_mode", none),
      py::arg_v("post_processing", none), py::arg_v("reflections", none),
      py::arg_v("shadows", none), py::arg_v("skybox", none), py::arg_v("haze", none),
      py::arg_v("headlight", none), py::arg_v("headlight_color", none),
      py::arg_v("headlight_intensity", none));
  // The property uses the same slot as the constructor, so an assigned scene takes over the hold
  // of the one before it.
  DefHandleReference<PyScene>(request, "scene", &kvrfRenderRequest_::scene, kSlotScene);
  DefNestedStruct(request, "camera", &kvrfRenderRequest_::camera);
  DefNestedStruct(request, "viewport", &kvrfRenderRequest_::viewport);
  DefHandleReference<PyRenderTarget>(request, "target", &kvrfRenderRequest_::target, kSlotTarget);
  request.def_readwrite("draw_mode", &kvrfRenderRequest_::draw_mode)
      .def_readwrite("post_processing", &kvrfRenderRequest_::post_processing)
      .def_readwrite("reflections", &kvrfRenderRequest_::reflections)
      .def_readwrite("shadows", &kvrfRenderRequest_::shadows)
      .def_readwrite("skybox", &kvrfRenderRequest_::skybox)
      .def_readwrite("haze", &kvrfRenderRequest_::haze)
      .def_readwrite("headlight", &kvrfRenderRequest_::headlight);
  DefFloatArray(request, "headlight_color", &kvrfRenderRequest_::headlight_color);
  request.def_readwrite("headlight_intensity", &kvrfRenderRequest_::headlight_intensity);

  py::class_<kvrfReadPixelsRequest_> read(m, "ReadRequest", py::module_local());
  read.def(
      "__init__",
      [](py::detail::value_and_holder& v_h, const PyRenderTarget* target) {
        // Output pointer and size start as zero; the request names no memory until set_buffer is
        // called.
        auto req = Zeroed<kvrfReadPixelsRequest_>();
        req->target = target ? target->ptr : nullptr;
        py::handle self = PlaceNew(v_h, std::move(req));
        if (target) HoldForInstance(self, kSlotTarget, HandleObject(target));
      },
      py::detail::is_new_style_constructor(), py::arg_v("target", none));
  // One function serves both names, so an explicit free() and `__del__` leave the request in the
  // same state.
  read.def("__del__", &ForgetBuffer).def("free", &ForgetBuffer);
  DefHandleReference<PyRenderTarget>(read, "target", &kvrfReadPixelsRequest_::target, kSlotTarget);

  py::class_<kvrfFrameStats_> stats(m, "FrameStats", py::module_local());
  stats.def(py::init([](std::optional<double> frame_rate) {
              auto value = Zeroed<kvrfFrameStats_>();
              value->frame_rate = frame_rate.value_or(0.0);
              return value;
            }),
            py::arg_v("frame_rate", none));
  stats.def_readwrite("frame_rate", &kvrfFrameStats_::frame_rate);
}

// ClassOf looks up the class that RegisterRequestStructs made, so this has to run after it.
void RegisterReadRequestSetBuffer(py::module_& m) {
  ClassOf<kvrfReadPixelsRequest_>(m, "ReadRequest")
      .def(
          "set_buffer",
          [](kvrfReadPixelsRequest_& self, const py::buffer& buffer) {
            // The argument asks for a writable view: a read-only object such as bytes raises here,
            // before the request has changed.
            py::buffer_info info = buffer.request(true);
            // The renderer gets a bare pointer and a byte count, with no strides. A slice such as
            // `a[:, ::2]` or a Fortran-ordered image has gaps or another element order and is
            // refused.
            if (!PyBuffer_IsContiguous(info.view(), 'C')) {
              throw py::value_error("Buffer must be C-contiguous.");
            }
            self.output = static_cast<uint8_t*>(info.ptr);
            // size counts elements, so it is multiplied by the element size to get bytes: a 480 x
            // 640 x 3 uint8 array gives 921600, and a 480 x 640 float32 array gives 307200 * 4 =
            // 1228800.
            self.output_size =
                static_cast<uint64_t>(info.size) * static_cast<uint64_t>(info.itemsize);
            // The request keeps the buffer alive; a render takes a fresh view of it, so the
            // memory cannot move or go while the renderer writes into it.
            HoldForInstance(InstanceOf(self), kSlotBuffer, buffer);
          },
          py::arg("buffer"));
}

}  // namespace kinevo::python
