// Material: the renderer's material record with its own defaults and eight texture references.
#include <optional>

#include <kinevo/kv_types.h>

#include "python/render/field_kinds.h"
#include "python/render/registration.h"
#include "studio/render/render_types.h"

namespace kinevo::python {

namespace {

// Turns an omitted or None texture into a null slot. The result is a bare pointer that keeps
// nothing alive; the constructor takes the references separately.
kvrfTexture_* PointerOf(const PyTexture* texture) {
  return texture ? texture->ptr : nullptr;
}

}  // namespace

// Registers Material with a constructor whose arguments may all be left out, then one property per
// field. The type is module-local, unlike the handle classes, so other extension modules do not
// see this registration.
void RegisterMaterial(py::module_& m) {
  const py::none none;
  py::class_<kvrfMaterial_> material(m, "Material", py::module_local());
  // This is a pybind11 new-style constructor: it receives the slot of the instance being built and
  // must fill it itself, which PlaceNew does. The py::arg_v list after the lambda is matched by
  // position, so a new parameter must be inserted at the same place in both lists.
  material.def(
      "__init__",
      [](py::detail::value_and_holder& v_h, std::optional<FloatVector<4>> color,
         std::optional<int32_t> segmentation_id, std::optional<int32_t> island_id,
         std::optional<kvtSleepState> sleep_state, std::optional<FloatVector<3>> uv_scale,
         std::optional<FloatVector<3>> uv_offset, std::optional<FloatVector<4>> scissor,
         std::optional<float> metallic, std::optional<float> roughness,
         std::optional<float> specular, std::optional<float> glossiness,
         std::optional<float> emissive, std::optional<float> reflectance, std::optional<bool> decor,
         std::optional<bool> selected, const PyTexture* color_texture,
         const PyTexture* opacity_texture, const PyTexture* normal_texture,
         const PyTexture* metallic_texture, const PyTexture* roughness_texture,
         const PyTexture* occlusion_texture, const PyTexture* orm_texture,
         const PyTexture* emissive_texture) {
        // Every byte not set below is zero, the haze marker is -1 (not haze).
        auto mat = std::make_unique<kvrfMaterial_>(kvrf_defaultMaterial());
        // The array fields need CopyOptional because a C array cannot be assigned from value_or()
        // as the scalars below are.
        CopyOptional(mat->color, color);
        mat->segmentation_id = segmentation_id.value_or(0);
        // The fallback is -1 here but 0 for the segmentation id, so the two ids of a plain
        // Material() differ.
        mat->island_id = island_id.value_or(-1);
        mat->sleep_state = sleep_state.value_or(kvSLEEP_NONE);
        CopyOptional(mat->uv_scale, uv_scale);
        CopyOptional(mat->uv_offset, uv_offset);
        CopyOptional(mat->scissor, scissor);
        // An omitted value and an explicit zero are different things: Material() stores -1 for
        // metallic, while Material(metallic=0.0) stores 0. The same holds for the next four
        // fields; reflectance falls back to 0 instead, so there the two cases coincide.
        mat->metallic = metallic.value_or(-1.0f);
        mat->roughness = roughness.value_or(-1.0f);
        mat->specular = specular.value_or(-1.0f);
        mat->glossiness = glossiness.value_or(-1.0f);
        mat->emissive = emissive.value_or(-1.0f);
        mat->reflectance = reflectance.value_or(0.0f);
        mat->decor = decor.value_or(false);
        mat->selected = selected.value_or(false);
        // These eight assignments copy raw pointers only. The matching references are taken
        // further down, once there is a Python object to attach them to.
        mat->color_texture = PointerOf(color_texture);
        mat->opacity_texture = PointerOf(opacity_texture);
        mat->normal_texture = PointerOf(normal_texture);
        mat->metallic_texture = PointerOf(metallic_texture);
        mat->roughness_texture = PointerOf(roughness_texture);
        mat->occlusion_texture = PointerOf(occlusion_texture);
        mat->orm_texture = PointerOf(orm_texture);
        mat->emissive_texture = PointerOf(emissive_texture);
        // The material keeps the textures it names alive.
        const PyTexture* textures[8] = {color_texture,    opacity_texture,   normal_texture,
                                        metallic_texture, roughness_texture, occlusion_texture,
                                        orm_texture,      emissive_texture};
        // Ownership of the struct moves into the Python instance here, so `mat` is empty
        // afterwards and fields must be set before this line. The returned handle is what the
        // references are filed under.
        py::handle self = PlaceNew(v_h, std::move(mat));
        // The index is the slot offset, so the order of `textures` matters:
        // Material(normal_texture=t) holds t under kSlotMaterialTexture + 2. Slots without a
        // texture get no reference. set_material() later looks the references up by the same
        // offsets.
        for (int i = 0; i < 8; ++i) {
          if (textures[i])
            HoldForInstance(self, kSlotMaterialTexture + i, HandleObject(textures[i]));
        }
      },
      py::detail::is_new_style_constructor(), py::arg_v("color", none),
      py::arg_v("segmentation_id", none), py::arg_v("island_id", none),
      py::arg_v("sleep_state", none), py::arg_v("uv_scale", none), py::arg_v("uv_offset", none),
      py::arg_v("scissor", none), py::arg_v("metallic", none), py::arg_v("roughness", none),
      py::arg_v("specular", none), py::arg_v("glossiness", none), py::arg_v("emissive", none),
      py::arg_v("reflectance", none), py::arg_v("decor", none), py::arg_v("selected", none),
      py::arg_v("color_texture", none), py::arg_v("opacity_texture", none),
      py::arg_v("normal_texture", none), py::arg_v("metallic_texture", none),
      py::arg_v("roughness_texture", none), py::arg_v("occlusion_texture", none),
      py::arg_v("orm_texture", none), py::arg_v("emissive_texture", none));
  // Array fields go through a helper, since def_readwrite needs a member that can be assigned
  // whole.
  DefFloatArray(material, "color", &kvrfMaterial_::color);
  material.def_readwrite("segmentation_id", &kvrfMaterial_::segmentation_id)
      .def_readwrite("island_id", &kvrfMaterial_::island_id)
      .def_readwrite("sleep_state", &kvrfMaterial_::sleep_state);
  DefFloatArray(material, "uv_scale", &kvrfMaterial_::uv_scale);
  DefFloatArray(material, "uv_offset", &kvrfMaterial_::uv_offset);
  DefFloatArray(material, "scissor", &kvrfMaterial_::scissor);
  // The None defaults belong to the constructor only. Assigning None to one of these float
  // properties raises TypeError instead of restoring the default.
  material.def_readwrite("metallic", &kvrfMaterial_::metallic)
      .def_readwrite("roughness", &kvrfMaterial_::roughness)
      .def_readwrite("specular", &kvrfMaterial_::specular)
      .def_readwrite("glossiness", &kvrfMaterial_::glossiness)
      .def_readwrite("emissive", &kvrfMaterial_::emissive)
      .def_readwrite("reflectance", &kvrfMaterial_::reflectance)
      .def_readwrite("decor", &kvrfMaterial_::decor)
      .def_readwrite("selected", &kvrfMaterial_::selected);
  // A texture property covers two things, the raw pointer in the struct and the reference in the
  // numbered slot, so it needs more than def_readwrite. Each offset must equal the texture's index
  // in the constructor's array; otherwise an assignment would leave the constructor's reference in
  // one slot and put its own in another.
  DefTextureReference(material, "color_texture", &kvrfMaterial_::color_texture,
                      kSlotMaterialTexture + 0);
  DefTextureReference(material, "opacity_texture", &kvrfMaterial_::opacity_texture,
                      kSlotMaterialTexture + 1);
  DefTextureReference(material, "normal_texture", &kvrfMaterial_::normal_texture,
                      kSlotMaterialTexture + 2);
  DefTextureReference(material, "metallic_texture", &kvrfMaterial_::metallic_texture,
                      kSlotMaterialTexture + 3);
  DefTextureReference(material, "roughness_texture", &kvrfMaterial_::roughness_texture,
                      kSlotMaterialTexture + 4);
  DefTextureReference(material, "occlusion_texture", &kvrfMaterial_::occlusion_texture,
                      kSlotMaterialTexture + 5);
  DefTextureReference(material, "orm_texture", &kvrfMaterial_::orm_texture,
                      kSlotMaterialTexture + 6);
  // The textures take up eight consecutive slot numbers, from kSlotMaterialTexture to this one. A
  // ninth texture would need the next number to be unused, and an entry in the constructor's array
  // and in the table that set_material() walks.
  DefTextureReference(material, "emissive_texture", &kvrfMaterial_::emissive_texture,
                      kSlotMaterialTexture + 7);
}

}  // namespace kinevo::python
