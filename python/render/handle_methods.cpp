// Methods of Texture, Mesh, Scene, Light, Renderable and RenderTarget. What the renderer keeps
// using after a call returns is kept alive with it: the texture of a skybox, the mesh of a
// renderable and the textures of its material live as long as the scene or renderable uses them.
#include <cmath>
#include <cstdint>
#include <string>

#include <filament/Engine.h>
#include <filament/LightManager.h>
#include <filament/View.h>
#include <kinevo/kinevo.h>
#include <kinevo/python/kv_wrapper.h>

#include "python/render/field_kinds.h"
#include "python/render/handles.h"
#include "python/render/object_registry.h"
#include "python/render/registration.h"
#include "python/render/renderer_errors.h"
#include "python/render/size_checks.h"
#include "python/render/upload_data.h"
#include "studio/render/filament_compat.h"
#include "studio/render/light.h"
#include "studio/render/mesh.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/scene_view.h"
#include "studio/render/texture.h"

namespace kinevo::python {

namespace {

using filament::LightManager;

// The object of a handle, refused while its context is busy in another thread.
template <typename Wrapper>
typename Wrapper::ObjectType* Free(const Wrapper& handle) {
  // This check runs before the pointer is handed out, so a method that starts with Free has
  // touched nothing when it is refused. The getters further down read self.ptr directly and do not
  // go through here.
  CheckObjectFree(handle.ptr);
  return handle.ptr;
}

// Refuses `object` when it was made by another render context than `owner`.
void CheckSameMaker(const void* owner, const void* object, const char* what) {
  CheckSameContext(object, MakerOf(owner), what);
}

// The Filament light of a punctual light, or a null instance for an image light.
LightManager::Instance EngineLight(Light* light) {
  // The image test has to come first, as such a light has no punctual component to look up. A null
  // Instance tests false, which lets callers write "if (instance)" and skip the engine while still
  // storing the value.
  if (light->is_image() || light->entity().isNull()) return {};
  return light->engine()->getLightManager().getInstance(light->entity());
}

// Stores a parameter of a light and, when `changed` and the light is punctual, applies it.
template <typename T, typename Apply>
void SetLightParam(const PyLight& self, T kvrfLightParams_::*member, T value, Apply&& apply) {
  // Runs in a fixed order: compare, apply, store. While `apply` runs, the light's params still
  // hold the old value of `member`, so a callback must use the new value it captured and may read
  // only other fields from the light. If `apply` throws, the old value stays stored and the next
  // call tries again.
  Light* light = Free(self);
  // Written as a negated equality so that a NaN, which equals nothing, counts as a change on every
  // call instead of being skipped.
  const bool changed = !(light->mutable_params().*member == value);
  if (changed) {
    // For an image light this is null: the parameter is then only recorded below and no engine
    // call is made.
    if (LightManager::Instance instance = EngineLight(light)) {
      apply(light->engine()->getLightManager(), instance, light);
    }
  }
  light->mutable_params().*member = value;
}

// Filament sets both cone angles in one call, so a change of either cutoff or softness has to come
// through here with the current value of the other.
void ApplySpotCone(LightManager& lights, LightManager::Instance instance, float cutoff,
                   float softness) {
  // The cutoff is in degrees and Filament takes radians: 45 becomes about 0.785. The product is
  // formed in double and narrowed once at the end. The inner angle is then derived from this outer
  // one and the softness.
  const float outer = static_cast<float>(double(cutoff) * M_PI / 180.0);
  lights.setSpotLightCone(instance, SpotInnerCone(outer, softness), outer);
}

// The position in this table is also the offset from kSlotMaterialTexture under which the
// texture's reference is held: 0 is color, 2 is normal, 7 is emissive. The Material constructor
// and its texture properties use the same order, so reordering or inserting an entry here alone
// would pair a texture with the reference of another.
constexpr kvrfTexture_* kvrfMaterial_::*kMaterialTextures[8] = {
    &kvrfMaterial_::color_texture,     &kvrfMaterial_::opacity_texture,
    &kvrfMaterial_::normal_texture,    &kvrfMaterial_::metallic_texture,
    &kvrfMaterial_::roughness_texture, &kvrfMaterial_::occlusion_texture,
    &kvrfMaterial_::orm_texture,       &kvrfMaterial_::emissive_texture};

// Works in three stages: check everything, collect the references to keep, then switch the
// material and store the references. A refusal in the first stage leaves the renderable with its
// old material and its old references.
void SetMaterial(const PyRenderable& self, const kvrfMaterial_* material) {
  // pybind11 converts None to a null pointer for a pointer parameter, so it has to be refused by
  // hand before the slots are read.
  if (!material) throw py::type_error("set_material() needs a Material, not None");
  Renderable* renderable = Free(self);
  for (kvrfTexture_* kvrfMaterial_::*slot : kMaterialTextures) {
    CheckSameMaker(renderable, material->*slot, "The material's texture");
  }
  CheckSameMaker(renderable, material->reflection_texture, "The material's texture");
  // What the renderable keeps alive for the new material: the textures the Material object
  // holds, else those it already kept for the same textures.
  py::object keep[8];
  // The Python object around this struct is needed because the texture references are filed under
  // that object; the struct itself holds only raw pointers.
  py::handle instance = InstanceOf(*material);
  for (int i = 0; i < 8; ++i) {
    kvrfTexture_* texture = material->*kMaterialTextures[i];
    keep[i] = HeldFor<PyTexture>(texture, HeldByInstance(instance, kSlotMaterialTexture + i));
    // Covers a material whose Python object holds no reference for the slot although the
    // renderable already draws with that texture, for instance one passed on from get_material().
    // The reference held by the renderable is then carried over. This must happen before
    // SetMaterial, while renderable->material() still describes the old material.
    if (!keep[i] && texture && renderable->material().*kMaterialTextures[i] == texture) {
      keep[i] = HeldReference(renderable, kSlotMaterialTexture + i);
    }
  }
  ReportingOn(renderable, [&] { renderable->SetMaterial(*material); });
  // Stored only after the switch has succeeded. Replacing a reference can drop the last one to an
  // old texture, which must not go while the renderable still uses it; and if SetMaterial raises,
  // the old references still match the old material.
  for (int i = 0; i < 8; ++i) HoldReference(renderable, kSlotMaterialTexture + i, keep[i]);
}

// Makes the renderable draw a range of the mesh's indices and then ties the mesh's lifetime to it.
// The mesh needs no Free of its own: it must come from the renderable's context, and that context
// has just been checked.
void SetMesh(const PyRenderable& self, const PyMesh& mesh, int32_t elem_offset,
             int32_t elem_count) {
  Renderable* renderable = Free(self);
  CheckSameMaker(renderable, mesh.ptr, "The mesh");
  // The range must lie within the mesh's indices; a count of 0 draws to the end.
  const int64_t indices = mesh.ptr->config().max_indices;
  // The sum is taken in 64 bits, since two large int32 values would overflow. With 36 indices, 30
  // + 6 is accepted and 30 + 7 is refused because 37 exceeds 36. Negative values must be refused
  // here, as the casts to uint32_t below would turn them into huge ones.
  if (elem_offset < 0 || elem_count < 0 || int64_t(elem_offset) > indices ||
      int64_t(elem_offset) + elem_count > indices) {
    throw py::value_error("Element range " + std::to_string(elem_offset) + " + " +
                          std::to_string(elem_count) + " is outside the mesh's " +
                          std::to_string(indices) + " indices.");
  }
  ReportingOn(renderable,
              [&] { renderable->SetMesh(mesh.ptr, uint32_t(elem_offset), uint32_t(elem_count)); });
  // Comes after the switch, so the mesh held before stays alive until the renderable has stopped
  // using it, and also when SetMesh raises.
  HoldReference(renderable, kSlotMesh, HandleObject(&mesh));
}

}  // namespace

// Adds methods to classes that RegisterHandleClasses has already created, so that function has to
// run first. Most methods follow one pattern: validate the arguments, get the object through Free,
// run the renderer call inside ReportingOn, and last update what is kept alive.
void RegisterHandleMethods(py::module_& m) {
  ClassOf<PyTexture>(m, "Texture")
      .def(
          "upload",
          [](const PyTexture& self, const kvrfTextureData_* data) {
            // Only pointer parameters need this test. Handles such as `const PyLight&` are taken
            // by reference, and pybind11 itself refuses None for those.
            if (!data) throw py::type_error("upload() needs a TextureData, not None");
            kvrfTexture_* texture = Free(self);
            ReportingOn(texture, [&] { UploadTextureData(*texture, *data); });
          },
          py::arg("data"))
      .def("get_width", [](const PyTexture& self) { return self.ptr->config.width; })
      .def("get_height", [](const PyTexture& self) { return self.ptr->config.height; })
      .def("get_sampler_type", [](const PyTexture& self) { return self.ptr->config.sampler_type; });

  ClassOf<PyMesh>(m, "Mesh").def(
      "upload",
      [](const PyMesh& self, const kvrfMeshData_* data) {
        if (!data) throw py::type_error("upload() needs a MeshData, not None");
        Mesh* mesh = Free(self);
        ReportingOn(mesh, [&] { UploadMeshData(*mesh, *data); });
      },
      py::arg("data"));

  ClassOf<PyScene>(m, "Scene")
      .def(
          "add_light",
          [](const PyScene& self, const PyLight& light) {
            SceneView* scene = Free(self);
            // Requiring the same context also means that the Free on the scene covers the light.
            CheckSameMaker(scene, light.ptr, "The light");
            ReportingOn(scene, [&] { scene->AddToScene(light.ptr); });
          },
          py::arg("light"))
      .def(
          "remove_light",
          [](const PyScene& self, const PyLight& light) {
            SceneView* scene = Free(self);
            ReportingOn(scene, [&] { scene->RemoveFromScene(light.ptr); });
          },
          py::arg("light"))
      .def(
          "add_renderable",
          [](const PyScene& self, const PyRenderable& renderable) {
            SceneView* scene = Free(self);
            CheckSameMaker(scene, renderable.ptr, "The renderable");
            ReportingOn(scene, [&] { scene->AddToScene(renderable.ptr); });
          },
          py::arg("renderable"))
      .def(
          "remove_renderable",
          [](const PyScene& self, const PyRenderable& renderable) {
            SceneView* scene = Free(self);
            ReportingOn(scene, [&] { scene->RemoveFromScene(renderable.ptr); });
          },
          py::arg("renderable"))
      .def(
          "set_skybox",
          [](const PyScene& self, const PyTexture& texture) {
            SceneView* scene = Free(self);
            CheckSameMaker(scene, texture.ptr, "The skybox texture");
            ReportingOn(scene, [&] { scene->SetSkybox(texture.ptr); });
            // The slot has room for one skybox, so this releases the previous texture, and only
            // once the scene has switched to the new one.
            HoldReference(scene, kSlotSkybox, HandleObject(&texture));
          },
          py::arg("texture"))
      .def(
          "configure_from_model",
          [](const PyScene& self, const KvModelWrapper& model) {
            SceneView* scene = Free(self);
            ReportingOn(scene, [&] { scene->ConfigureFromModel(model.get()); });
          },
          py::arg("model"))
      .def(
          "set_msaa",
          [](const PyScene& self, int32_t samples) {
            SceneView* scene = Free(self);
            // 1.9.25 views have no separate switch: one sample is off.
            const int32_t count = samples < 2 ? 1 : samples > 255 ? 255 : samples;
            // The clamp has to precede the narrowing to uint8_t, where 256 would wrap to 0. As it
            // stands, 0 and -4 give 1, 4 stays 4 and 1000 gives 255.
            scene->main_view()->setSampleCount(compat::Widen(uint8_t(count)));
          },
          py::arg("samples"));

  ClassOf<PyLight>(m, "Light")
      .def(
          "set_active",
          [](const PyLight& self, bool active) {
            Light* light = Free(self);
            ReportingOn(light, [&] { light->SetActive(active); });
          },
          py::arg("active"))
      .def(
          "set_cast_shadow",
          [](const PyLight& self, bool enabled) {
            SetLightParam(self, &kvrfLightParams_::cast_shadow, enabled,
                          [&](LightManager& lights, LightManager::Instance i, Light*) {
                            lights.setShadowCaster(i, enabled);
                          });
          },
          py::arg("enabled"))
      .def(
          "set_color",
          [](const PyLight& self, const FloatVector<3>& color) {
            // The color is a C array, which cannot be assigned as a whole, so this does not go
            // through SetLightParam. As a result the engine is updated on every call, even when
            // the color is unchanged.
            Light* light = Free(self);
            const float rgb[3] = {color[0], color[1], color[2]};
            if (LightManager::Instance instance = EngineLight(light)) {
              light->engine()->getLightManager().setColor(instance, {rgb[0], rgb[1], rgb[2]});
            }
            std::copy_n(rgb, 3, light->mutable_params().color);
          },
          py::arg("color"))
      .def(
          "set_intensity",
          [](const PyLight& self, float intensity) {
            Light* light = Free(self);
            ReportingOn(light, [&] { light->SetIntensityAtOnce(intensity); });
          },
          py::arg("intensity"))
      .def(
          "set_range",
          [](const PyLight& self, float range) {
            SetLightParam(self, &kvrfLightParams_::range, range,
                          [&](LightManager& lights, LightManager::Instance i, Light*) {
                            lights.setFalloff(i, range);
                          });
          },
          py::arg("range"))
      .def(
          "set_cutoff",
          [](const PyLight& self, float cutoff) {
            SetLightParam(self, &kvrfLightParams_::cutoff, cutoff,
                          [&](LightManager& lights, LightManager::Instance i, Light* light) {
                            // Takes the new cutoff from the capture and only the softness from the
                            // light, whose stored cutoff is still the old one at this point.
                            // set_softness does the same with the roles swapped.
                            ApplySpotCone(lights, i, cutoff, light->params().softness);
                          });
          },
          py::arg("cutoff"))
      .def(
          "set_softness",
          [](const PyLight& self, float softness) {
            SetLightParam(self, &kvrfLightParams_::softness, softness,
                          [&](LightManager& lights, LightManager::Instance i, Light* light) {
                            ApplySpotCone(lights, i, light->params().cutoff, softness);
                          });
          },
          py::arg("softness"))
      .def(
          "set_bulb_radius",
          [](const PyLight& self, float radius) {
            // 1.9.25's shadow options have no bulb radius: the value is only stored.
            SetLightParam(self, &kvrfLightParams_::bulb_radius, radius,
                          [](LightManager&, LightManager::Instance, Light*) {});
          },
          py::arg("radius"))
      .def(
          "set_shadow_map_size",
          [](const PyLight& self, int32_t map_size) {
            // Checked before Free, so a bad size raises its own error even while the context is
            // busy.
            CheckShadowMapSize(map_size);
            Free(self)->SetShadowMapSize(map_size);
          },
          py::arg("map_size"))
      .def(
          "set_pose",
          [](const PyLight& self, const FloatVector<3>& position, const FloatVector<3>& direction) {
            Light* light = Free(self);
            ReportingOn(light, [&] { light->SetPose(position.data(), direction.data()); });
          },
          py::arg("position"), py::arg("direction"))
      .def("get_type", [](const PyLight& self) { return int(self.ptr->params().type); });

  ClassOf<PyRenderable>(m, "Renderable")
      .def("set_mesh", &SetMesh, py::arg("mesh"), py::arg("elem_offset"), py::arg("elem_count"))
      .def(
          "set_geom_mesh",
          [](const PyRenderable& self, kvtGeom type, int32_t nstack, int32_t nslice,
             int32_t nquad) {
            CheckGeomResolution(nstack, nslice, nquad);
            Renderable* renderable = Free(self);
            ReportingOn(renderable, [&] { renderable->SetGeomMesh(type, nstack, nslice, nquad); });
            // The renderable now draws generated geometry, so the mesh kept by an earlier set_mesh
            // is let go. Doing this before SetGeomMesh could free a mesh still in use.
            HoldReference(renderable, kSlotMesh, py::none());
          },
          py::arg("type"), py::arg("nstack"), py::arg("nslice"), py::arg("nquad"))
      .def("set_material", &SetMaterial, py::arg("material"))
      .def(
          "set_pose",
          [](const PyRenderable& self, const FloatVector<3>& position,
             const Eigen::Ref<const Eigen::Matrix<float, 9, 1>>& rotation) {
            // The rotation is a flat vector of nine floats; a 3x3 array is refused. The const Ref
            // copies input of another type or stride, so data() always points at nine contiguous
            // floats, valid for this call only.
            Renderable* renderable = Free(self);
            ReportingOn(renderable, [&] { renderable->SetPose(position.data(), rotation.data()); });
          },
          py::arg("position"), py::arg("rotation"))
      .def(
          "set_size",
          [](const PyRenderable& self, const FloatVector<3>& size) {
            Renderable* renderable = Free(self);
            ReportingOn(renderable, [&] { renderable->SetSize(size.data()); });
          },
          py::arg("size"))
      .def(
          "set_cast_shadow",
          [](const PyRenderable& self, bool enabled) { Free(self)->set_cast_shadow(enabled); },
          py::arg("enabled"));

  ClassOf<PyRenderTarget>(m, "RenderTarget")
      .def(
          "resize",
          [](const PyRenderTarget& self, int32_t width, int32_t height) {
            CheckTargetSize(width, height);
            RenderTarget* target = Free(self);
            ReportingOn(target, [&] { target->Resize(width, height); });
          },
          py::arg("width"), py::arg("height"));
}

// The lambda returns by value, so Python gets a copy of the material. Changing that copy has no
// effect on the renderable until it is passed to set_material().
void RegisterRenderableGetMaterial(py::module_& m) {
  ClassOf<PyRenderable>(m, "Renderable").def("get_material", [](const PyRenderable& self) {
    return self.ptr->material();
  });
}

}  // namespace kinevo::python
