// SceneParams, LightParams, RenderableParams and RenderTargetConfig: creation parameters with
// defaults of their own. A LightParams keeps the texture it names alive.
#include <optional>

#include "python/render/field_kinds.h"
#include "python/render/object_registry.h"
#include "python/render/registration.h"
#include "studio/render/render_types.h"

namespace kinevo::python {

void RegisterSceneLightParams(py::module_& m) {
  // Each argument is declared with None and the constructor fills in the real default, so leaving
  // an argument out and passing None give the same result.
  const py::none none;
  py::class_<kvrfSceneParams_>(m, "SceneParams", py::module_local()).def(py::init([] {
    // make_unique value-initializes the struct, so its plain members are not left indeterminate.
    return std::make_unique<kvrfSceneParams_>();
  }));

  py::class_<kvrfLightParams_> light(m, "LightParams", py::module_local());
  // Written as a raw `__init__` rather than with py::init because the body needs the new Python
  // object itself: the texture reference is kept under that object's address.
  light.def(
      "__init__",
      [](py::detail::value_and_holder& v_h, std::optional<kvtLightType> type,
         const PyTexture* texture, std::optional<FloatVector<3>> color,
         std::optional<float> intensity, std::optional<bool> cast_shadow,
         std::optional<float> range, std::optional<float> cutoff, std::optional<float> softness,
         std::optional<int32_t> shadow_map_size, std::optional<float> bulb_radius) {
        auto params = Zeroed<kvrfLightParams_>();
        // value_or replaces only an absent value: an explicit 0, 0.0 or False is kept, so
        // cast_shadow=False stays false while None becomes true.
        params->type = type.value_or(kvLIGHT_POINT);
        // A borrowed pointer, null without a texture; the struct does not keep the texture alive
        // by itself.
        params->texture = texture ? texture->ptr : nullptr;
        CopyOptional(params->color, color);
        params->intensity = intensity.value_or(0.0f);
        params->cast_shadow = cast_shadow.value_or(true);
        params->range = range.value_or(10.0f);
        params->cutoff = cutoff.value_or(180.0f);
        params->softness = softness.value_or(0.0f);
        params->shadow_map_size = shadow_map_size.value_or(2048);
        params->bulb_radius = bulb_radius.value_or(0.0f);
        // Must come before the hold below, which needs the finished instance; `params` is moved
        // from here and must not be used afterwards.
        py::handle self = PlaceNew(v_h, std::move(params));
        // Holds the texture's Python object, not just the pointer. A weak reference to the
        // LightParams drops the hold when the instance dies.
        if (texture) HoldForInstance(self, kSlotLightTexture, HandleObject(texture));
      },
      py::detail::is_new_style_constructor(), py::arg_v("type", none), py::arg_v("texture", none),
      py::arg_v("color", none), py::arg_v("intensity", none), py::arg_v("cast_shadow", none),
      py::arg_v("range", none), py::arg_v("cutoff", none), py::arg_v("softness", none),
      py::arg_v("shadow_map_size", none), py::arg_v("bulb_radius", none));
  light.def_readwrite("type", &kvrfLightParams_::type);
  // Uses the constructor's slot. A slot holds one reference, so a texture assigned later takes the
  // place of the first instead of being kept beside it.
  DefTextureReference(light, "texture", &kvrfLightParams_::texture, kSlotLightTexture);
  DefFloatArray(light, "color", &kvrfLightParams_::color);
  light.def_readwrite("intensity", &kvrfLightParams_::intensity)
      .def_readwrite("cast_shadow", &kvrfLightParams_::cast_shadow)
      .def_readwrite("range", &kvrfLightParams_::range)
      .def_readwrite("cutoff", &kvrfLightParams_::cutoff)
      .def_readwrite("softness", &kvrfLightParams_::softness)
      .def_readwrite("shadow_map_size", &kvrfLightParams_::shadow_map_size)
      .def_readwrite("bulb_radius", &kvrfLightParams_::bulb_radius);
}

void RegisterRenderableTargetParams(py::module_& m) {
  const py::none none;
  py::class_<kvrfRenderableParams_> renderable(m, "RenderableParams", py::module_local());
  // Plain py::init is enough here and for the target config: neither struct names another object,
  // so there is no reference to hold.
  renderable.def(py::init([](std::optional<bool> cast_shadow, std::optional<bool> receive_shadow,
                             std::optional<uint16_t> blend_order) {
                   auto params = Zeroed<kvrfRenderableParams_>();
                   params->cast_shadow = cast_shadow.value_or(true);
                   params->receive_shadow = receive_shadow.value_or(true);
                   // pybind11 refuses integers outside 0 to 65535 with a TypeError instead of
                   // wrapping them, so 65536 does not become 0.
                   params->blend_order = blend_order.value_or(0);
                   return params;
                 }),
                 py::arg_v("cast_shadow", none), py::arg_v("receive_shadow", none),
                 py::arg_v("blend_order", none));
  // The constructor's defaults do not apply to assignments: None assigned to one of the flags is
  // stored as false, where None in the constructor gives true.
  renderable.def_readwrite("cast_shadow", &kvrfRenderableParams_::cast_shadow)
      .def_readwrite("receive_shadow", &kvrfRenderableParams_::receive_shadow)
      .def_readwrite("blend_order", &kvrfRenderableParams_::blend_order);

  py::class_<kvrfRenderTargetConfig_> target(m, "RenderTargetConfig", py::module_local());
  target.def(py::init([](std::optional<int32_t> width, std::optional<int32_t> height,
                         std::optional<kvrPixelFormat_> color_format,
                         std::optional<kvrPixelFormat_> depth_format) {
               auto config = Zeroed<kvrfRenderTargetConfig_>();
               // The size falls back to 0 by 0, while the formats get usable defaults: width=640,
               // height=480 alone gives a 640 by 480 target with RGBA8 color and DEPTH32F depth.
               config->width = width.value_or(0);
               config->height = height.value_or(0);
               config->color_format = color_format.value_or(PIXEL_FORMAT_RGBA8);
               config->depth_format = depth_format.value_or(PIXEL_FORMAT_DEPTH32F);
               return config;
             }),
             py::arg_v("width", none), py::arg_v("height", none), py::arg_v("color_format", none),
             py::arg_v("depth_format", none));
  target.def_readwrite("width", &kvrfRenderTargetConfig_::width)
      .def_readwrite("height", &kvrfRenderTargetConfig_::height)
      .def_readwrite("color_format", &kvrfRenderTargetConfig_::color_format)
      .def_readwrite("depth_format", &kvrfRenderTargetConfig_::depth_format);
}

}  // namespace kinevo::python
