// One drawable object of a scene: up to eight parts, each an engine renderable drawing an index
// range of a mesh, sharing one pose, size, material and layer mask. Each frame the material is
// turned into one material-instance key per render request; drawing a request binds its key.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include <kinevo/kv_types.h>
#include <math/mat4.h>
#include <utils/Entity.h>

#include "studio/render/render_types.h"
#include "studio/render/renderer.h"

namespace filament {
class Engine;
class Scene;
}  // namespace filament

namespace kinevo {

class MaterialInstanceCache;
class Mesh;
class PlanarReflections;

class Renderable {
 public:
  static constexpr int kMaxParts = 8;

  struct Binding {
    uint64_t key = 0;
    bool cast = false;
    bool receive = false;
    bool wireframe = false;
    uint8_t hidden = 0;  // bit i hides part i
  };
  struct Part {
    utils::Entity entity;
    Mesh* mesh = nullptr;
    uint32_t offset = 0;
    uint32_t count = 0;
    // Whether the part's wireframe draws the mesh's line indices. A mesh gets them at its first
    // upload of triangles, which may come after the part began to draw it.
    bool wire_from_lines = false;
    // The mesh's bounds_version whose bounds the engine renderable carries, and the shadow flags
    // it has. The engine draws shadows only of parts with bounds, and a mesh gets them at its
    // first upload, which may come after the part began to draw it.
    uint64_t bounds_version = 0;
    bool casts = false;
    bool receives = false;
    // Whether the part's transform is finite: a part whose transform is not stays out of the
    // engine scene (scene_placement.h).
    bool placed = true;
  };
  struct Trs {
    float position[3] = {0, 0, 0};
    float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // column-major
    float size[3] = {1, 1, 1};
  };
  using DetachHook = std::function<void(Renderable*)>;
  using TransformHook = std::function<filament::math::mat4f(int part, const Trs& trs)>;

  Renderable(const kvrfRenderableParams_& params, MaterialInstanceCache* cache);
  ~Renderable();
  Renderable(const Renderable&) = delete;
  Renderable& operator=(const Renderable&) = delete;

  // One part drawing `count` indices from `offset` (0: up to the end of the index buffer).
  void SetMesh(Mesh* mesh, uint32_t offset, uint32_t count);
  // Replaces every part with the built-in picture of an engine geom type, from the built-in mesh
  // set of (nstack, nslice, nquad). An unsupported type is reported and leaves no parts.
  void SetGeomMesh(int32_t geom_type, int32_t nstack, int32_t nslice, int32_t nquad);
  void SetMaterial(const kvrfMaterial_& material);
  // `rotation` is row-major, as the engine keeps orientations.
  void SetPose(const float position[3], const float rotation[9]);
  void SetSize(const float size[3]);
  void UpdateTransforms();
  void AttachToScene(filament::Scene* scene, DetachHook hook);
  void DetachFromScene(filament::Scene* scene);
  uint8_t SetLayerMask(uint8_t mask);
  void SetHiddenParts(uint8_t hidden);
  void SetPriority(uint8_t priority);
  void SetMaterialInstance(uint64_t key);
  // One binding per request, in request order. `scene_has_skybox` decides what infinite planes
  // show; a reflective plane or box records its reflection in `reflections` (when given).
  void PrepareToRender(std::span<const kvrfRenderRequest_* const> requests, bool scene_has_skybox,
                       PlanarReflections* reflections = nullptr);
  void BindForRequest();
  // Sets the transform of one part directly (the render pass re-centres infinite planes). Every
  // transform of a part is set here, which keeps the part in the engine scene only while the
  // transform is finite.
  void SetPartTransform(int part, const filament::math::mat4f& transform);
  void set_transform_hook(TransformHook hook) { transform_hook_ = std::move(hook); }
  // The shape code the material-instance cache sees (the scene view marks its haze "none").
  void set_geom_type(int32_t type) { geom_type_ = type; }
  // Whether the renderable casts shadows in the requests that draw shadows.
  void set_cast_shadow(bool cast) { params_.cast_shadow = cast; }

  int32_t geom_type() const { return geom_type_; }
  const kvrfRenderableParams_& params() const { return params_; }
  const kvrfMaterial_& material() const { return material_; }
  const std::vector<Part>& parts() const { return parts_; }
  const Binding& applied() const { return applied_; }
  size_t queued_bindings() const { return queue_.size(); }
  const filament::math::mat4f& world_transform() const { return world_; }
  const Trs& trs() const { return trs_; }
  uint8_t layer_mask() const { return layer_mask_; }
  uint8_t priority() const { return priority_; }
  bool infinite_plane() const { return infinite_plane_; }
  filament::Scene* scene() const { return scene_; }

  // Layer mask a material asks for: haze, decoration or scene layer; plus the selected layer.
  static uint8_t LayerMaskOf(const kvrfMaterial_& material);
  // The 24-bit id that segmentation by colour draws for an id: far apart for neighbouring ids.
  static int32_t SegmentationColorId(int32_t id);

 private:
  void CreatePartEntity(Part& part);
  void ClearParts();
  void SetPartGeometry(Part& part, bool wireframe);
  // Gives the engine renderable its mesh's bounds with culling on, or culling off without bounds.
  void ApplyPartBounds(Part& part);
  // Casting and receiving as asked, where the part has bounds; off otherwise.
  void ApplyPartShadows(Part& part, bool cast, bool receive);
  void ApplyPartLayers();
  uint8_t PartLayer(int index) const;
  void BindKeyToParts(uint64_t key);
  filament::math::mat4f PoseTimes(float sx, float sy, float sz) const;
  Binding InitialBinding() const;

  MaterialInstanceCache* cache_;
  filament::Engine* engine_;
  kvrfRenderableParams_ params_;
  int32_t geom_type_ = kvGEOM_NONE;
  kvrfMaterial_ material_;
  std::deque<Binding> queue_;
  Binding applied_;
  filament::Scene* scene_ = nullptr;
  DetachHook detach_hook_;
  std::vector<Part> parts_;
  filament::math::mat4f world_;
  TransformHook transform_hook_;
  Trs trs_;
  uint8_t layer_mask_ = 0;
  uint8_t priority_ = 4;
  bool infinite_plane_ = false;
};

}  // namespace kinevo
