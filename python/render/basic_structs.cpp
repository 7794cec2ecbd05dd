// Camera, Rect, VertexAttribute and ContextConfig: plain structs that start from zero.
#include <memory>
#include <optional>

#include <kinevo/kv_visual.h>

#include "python/render/field_kinds.h"
#include "python/render/registration.h"
#include "studio/render/render_types.h"

namespace kinevo::python {

void RegisterBasicStructs(py::module_& m) {
  const py::none none;

  // Kept in a variable because DefFloatArray and DefIntFlag are free functions that take the
  // class; the three bindings below need only chained calls.
  py::class_<kvvGLCamera_> camera(m, "Camera", py::module_local());
  camera.def(py::init([](std::optional<FloatVector<3>> pos, std::optional<FloatVector<3>> forward,
                         std::optional<FloatVector<3>> up, std::optional<float> frustum_center,
                         std::optional<float> frustum_width, std::optional<float> frustum_bottom,
                         std::optional<float> frustum_top, std::optional<float> frustum_near,
                         std::optional<float> frustum_far, std::optional<bool> orthographic) {
               // pybind11 takes over this unique_ptr as the object's holder, so the struct filled
               // here is the one the properties later edit, not a copy.
               auto c = Zeroed<kvvGLCamera_>();
               // Must follow Zeroed: CopyOptional writes nothing for None. Camera(pos=[1, 2, 3])
               // stores 1, 2, 3 in pos and leaves forward and up at 0, 0, 0.
               CopyOptional(c->pos, pos);
               CopyOptional(c->forward, forward);
               CopyOptional(c->up, up);
               // An omitted number and an explicit 0.0 give the same struct, so later code cannot
               // tell them apart.
               c->frustum_center = frustum_center.value_or(0.0f);
               c->frustum_width = frustum_width.value_or(0.0f);
               c->frustum_bottom = frustum_bottom.value_or(0.0f);
               c->frustum_top = frustum_top.value_or(0.0f);
               c->frustum_near = frustum_near.value_or(0.0f);
               c->frustum_far = frustum_far.value_or(0.0f);
               // The member is an int, so the bool is stored as exactly 1 or 0, as the property's
               // setter does too.
               c->orthographic = orthographic.value_or(false) ? 1 : 0;
               return c;
             }),
             py::arg_v("pos", none), py::arg_v("forward", none), py::arg_v("up", none),
             py::arg_v("frustum_center", none), py::arg_v("frustum_width", none),
             py::arg_v("frustum_bottom", none), py::arg_v("frustum_top", none),
             py::arg_v("frustum_near", none), py::arg_v("frustum_far", none),
             py::arg_v("orthographic", none));
  // Reading gives a view, so camera.pos[0] = 5 changes the struct itself; assigning camera.pos
  // copies three floats in.
  DefFloatArray(camera, "pos", &kvvGLCamera_::pos);
  DefFloatArray(camera, "forward", &kvvGLCamera_::forward);
  DefFloatArray(camera, "up", &kvvGLCamera_::up);
  // These read as plain Python floats, detached from the struct. Their setters refuse None, which
  // only the constructor takes as "use the fallback".
  camera.def_readwrite("frustum_center", &kvvGLCamera_::frustum_center)
      .def_readwrite("frustum_width", &kvvGLCamera_::frustum_width)
      .def_readwrite("frustum_bottom", &kvvGLCamera_::frustum_bottom)
      .def_readwrite("frustum_top", &kvvGLCamera_::frustum_top)
      .def_readwrite("frustum_near", &kvvGLCamera_::frustum_near)
      .def_readwrite("frustum_far", &kvvGLCamera_::frustum_far);
  DefIntFlag(camera, "orthographic", &kvvGLCamera_::orthographic);

  py::class_<kvrRect_>(m, "Rect", py::module_local())
      .def(py::init([](std::optional<int32_t> left, std::optional<int32_t> bottom,
                       std::optional<int32_t> width, std::optional<int32_t> height) {
             // Arguments arrive as int32: 2**31 or a float such as 1.5 fails the conversion and
             // raises TypeError before this body runs.
             auto r = Zeroed<kvrRect_>();
             r->left = left.value_or(0);
             r->bottom = bottom.value_or(0);
             r->width = width.value_or(0);
             r->height = height.value_or(0);
             return r;
           }),
           py::arg_v("left", none), py::arg_v("bottom", none), py::arg_v("width", none),
           py::arg_v("height", none))
      .def_readwrite("left", &kvrRect_::left)
      .def_readwrite("bottom", &kvrRect_::bottom)
      .def_readwrite("width", &kvrRect_::width)
      .def_readwrite("height", &kvrRect_::height);

  py::class_<kvrVertexAttribute_>(m, "VertexAttribute", py::module_local())
      .def(py::init([](std::optional<kvrVertexAttributeUsage_> usage,
                       std::optional<kvrVertexAttributeType_> type) {
             auto a = Zeroed<kvrVertexAttribute_>();
             // Naming the fallbacks keeps the defaults independent of which enumerator happens to
             // be zero. VertexAttribute() reads back as POSITION with FLOAT2; giving only the type
             // still leaves POSITION.
             a->usage = usage.value_or(VERTEX_ATTRIBUTE_USAGE_POSITION);
             a->type = type.value_or(VERTEX_ATTRIBUTE_TYPE_FLOAT2);
             return a;
           }),
           py::arg_v("usage", none), py::arg_v("type", none))
      .def_readwrite("usage", &kvrVertexAttribute_::usage)
      .def_readwrite("type", &kvrVertexAttribute_::type);

  py::class_<kvrfContextConfig_>(m, "ContextConfig", py::module_local())
      .def(py::init([](std::optional<kvrGraphicsApi_> graphics_api,
                       std::optional<bool> software_rendering,
                       std::optional<uint64_t> native_window) {
             auto c = Zeroed<kvrfContextConfig_>();
             // The Context constructor copies this struct before it makes the renderer, so editing
             // a config afterwards does not affect a context already made from it.
             c->graphics_api = graphics_api.value_or(GRAPHICS_API_DEFAULT);
             c->software_rendering = software_rendering.value_or(false);
             // A plain unsigned integer: the config holds no reference that would keep a window
             // alive, and a negative number raises TypeError.
             c->native_window = native_window.value_or(0);
             return c;
           }),
           py::arg_v("graphics_api", none), py::arg_v("software_rendering", none),
           py::arg_v("native_window", none))
      .def_readwrite("graphics_api", &kvrfContextConfig_::graphics_api)
      .def_readwrite("software_rendering", &kvrfContextConfig_::software_rendering)
      .def_readwrite("native_window", &kvrfContextConfig_::native_window);
}

}  // namespace kinevo::python
