/*
 * Turns one scene object into Filament renderables and switches their state between render
 * requests. SetMesh or SetGeomMesh builds the parts, while the pose, size and layer setters write
 * through to the engine at once. The material is only stored: PrepareToRender derives one Binding
 * per request from it and queues them, and BindForRequest must then be called once per request, in
 * the same order, to take them off. applied_ mirrors what the parts currently carry, so a new
 * binding costs engine calls only where it differs; code that changes a part's state has to keep
 * applied_ in step.
 */
#include "studio/render/renderable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <filament/Box.h>
#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/RenderableManager.h>
#include <filament/Scene.h>
#include <filament/TransformManager.h>
#include <kinevo/kv_log.h>
#include <kinevo/kv_math.h>
#include <kinevo/kv_vis.h>
#include <utils/EntityManager.h>

#include "studio/render/engine_churn.h"
#include "studio/render/engine_process.h"
#include "studio/render/filament_compat.h"
#include "studio/render/geom_parts.h"
#include "studio/render/material_instance_cache.h"
#include "studio/render/mesh.h"
#include "studio/render/planar_reflections.h"
#include "studio/render/report.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_layers.h"
#include "studio/render/scene_placement.h"

namespace kinevo {

namespace {

using filament::RenderableManager;
using filament::math::float3;
using filament::math::float4;
using filament::math::mat4f;
using Primitive = RenderableManager::PrimitiveType;

// Every primitive type other than triangles is drawn as lines by the callers.
bool IsTriangles(const Mesh* mesh) {
  return mesh->config().primitive_type == MESH_PRIMITIVE_TYPE_TRIANGLES;
}

// Expects the column-major layout of Trs::rotation, so column c is the world direction of the
// object's local axis c.
float3 Column(const float rotation[9], int c) {
  return {rotation[3 * c], rotation[3 * c + 1], rotation[3 * c + 2]};
}

}  // namespace

// Haze wins over decor when both are set; the default haze_ratio of -1 leaves the choice to decor.
// The selected bit is added to the base layer, not put in its place.
uint8_t Renderable::LayerMaskOf(const kvrfMaterial_& m) {
  uint8_t mask = m.haze_ratio >= 0 ? kHazeLayer : m.decor ? kDecorLayer : kSceneLayer;
  if (m.selected) mask |= kSelectedLayer;
  return mask;
}

// Multiplying by the golden ratio's fraction spreads consecutive ids over the range: id 0 gives
// 0.5 x 2^24 = 8388608, while id 1 gives 0.118034 x 2^24, cut to 1980281. The arithmetic is in
// double because a float has too few digits to keep 24 bits of the fraction for large ids.
int32_t Renderable::SegmentationColorId(int32_t id) {
  return static_cast<int32_t>(std::fmod(double(id) * 0.618033988749895 + 0.5, 1.0) * 16777216.0);
}

Renderable::Renderable(const kvrfRenderableParams_& params, MaterialInstanceCache* cache)
    : cache_(cache),
      engine_(cache->library()->engine()),
      params_(params),
      material_(kvrf_defaultMaterial()),
      applied_(InitialBinding()) {}

Renderable::~Renderable() {
  if (detach_hook_) {
    // The hook is moved to a local before the call because DetachFromScene clears detach_hook_; a
    // hook that calls it would otherwise destroy itself while running.
    DetachHook hook = std::move(detach_hook_);
    detach_hook_ = nullptr;
    hook(this);
  }
  ClearParts();
}

// Describes a freshly built part: default material key 0, filled drawing, nothing hidden, and
// shadows as the parameters ask. ClearParts returns applied_ to this, so that it agrees with the
// parts built next.
Renderable::Binding Renderable::InitialBinding() const {
  Binding binding;
  binding.cast = params_.cast_shadow;
  binding.receive = params_.receive_shadow;
  return binding;
}

// A hidden part gets layer mask 0 but keeps its entity and its place in the scene. With hidden =
// 2, part 0 keeps layer_mask_ and part 1 gets 0.
uint8_t Renderable::PartLayer(int index) const {
  return (applied_.hidden >> index) & 1 ? 0 : layer_mask_;
}

// The part must already be an element of parts_, since its index is found from its address. If no
// entity can be made, the part stays in the list with a null entity, and the other methods skip
// it.
void Renderable::CreatePartEntity(Part& part) {
  part.entity = utils::EntityManager::get().create();
  if (part.entity.isNull()) {
    ReportError("Failed to create entity.");
    return;
  }
  const Mesh* mesh = part.mesh;
  RenderableManager::Builder builder(1);
  if (IsTriangles(mesh)) {
    builder.geometry(0, Primitive::TRIANGLES, mesh->vertex_buffer(), mesh->index_buffer(),
                     part.offset, part.count);
  } else {
    builder.geometry(0, Primitive::LINES, mesh->vertex_buffer(), mesh->index_buffer(), part.offset,
                     part.count);
  }
  builder.blendOrder(0, compat::Widen(params_.blend_order));
  if (mesh->has_bounds()) {
    const float* c = mesh->bounds_center();
    const float* h = mesh->bounds_half_extent();
    builder.boundingBox({{c[0], c[1], c[2]}, {h[0], h[1], h[2]}}).culling(true);
  } else {
    // Filament needs a bounding box to cull, so a mesh without bounds is drawn whether or not it
    // is in view.
    builder.culling(false);
  }
  // Remembering the version lets BindForRequest notice bounds that the mesh receives or changes
  // later.
  part.bounds_version = mesh->bounds_version();
  // Filament builds a shadow caster or receiver only with a bounding box: a part whose mesh has
  // no bounds draws without shadows until the mesh has them (see BindForRequest).
  const bool bounded = mesh->has_bounds();
  part.casts = bounded && applied_.cast;
  part.receives = bounded && applied_.receive;
  // Filament accepts priorities 0 to 7, hence the clamp of priority_ below.
  builder.castShadows(compat::Widen(part.casts))
      .receiveShadows(compat::Widen(part.receives))
      .screenSpaceContactShadows(true)
      .priority(compat::Widen(std::min<uint8_t>(priority_, 7)));
  // Until a mask is given the part stays on the engine's default layer.
  if (layer_mask_ != 0 || applied_.hidden != 0) {
    const int index = int(&part - parts_.data());
    builder.layerMask(kAllLayers, compat::Widen(PartLayer(index)));
  }
  builder.build(*engine_, part.entity);
  NoteEngineChurn(engine_);
  filament::TransformManager& transforms = engine_->getTransformManager();
  transforms.create(part.entity);
  // Parts built after the renderable was attached join the scene here; those built before are
  // added by AttachToScene.
  if (scene_) scene_->addEntity(part.entity);
}

// Pose, size, material, layer mask, priority and scene survive, and are used for the next parts.
// The transform hook does not, so a custom hook has to be set after SetGeomMesh, followed by
// UpdateTransforms to take effect.
void Renderable::ClearParts() {
  // The entities of a parent's engine, in a child made by fork(), are left with that engine.
  const bool own_engine = !EngineInherited(engine_);
  for (Part& part : parts_) {
    if (part.entity.isNull() || !own_engine) continue;
    if (scene_) scene_->remove(part.entity);
    engine_->destroy(part.entity);
    utils::EntityManager::get().destroy(part.entity);
    NoteEngineChurn(engine_);
  }
  parts_.clear();
  transform_hook_ = nullptr;
  infinite_plane_ = false;
  applied_ = InitialBinding();
}

void Renderable::SetPartGeometry(Part& part, bool wireframe) {
  RenderableManager& manager = engine_->getRenderableManager();
  const RenderableManager::Instance instance = manager.getInstance(part.entity);
  if (!instance) return;
  const Mesh* mesh = part.mesh;
  part.wire_from_lines = wireframe && mesh->line_index_buffer();
  if (wireframe) {
    // The line indices hold two entries for each triangle index, because the three corners of a
    // triangle become three edges of two ends each. Offset 3 and count 6 therefore become offset 6
    // and count 12.
    if (mesh->line_index_buffer()) {
      manager.setGeometryAt(instance, 0, Primitive::LINES, mesh->vertex_buffer(),
                            mesh->line_index_buffer(), size_t(part.offset) * 2,
                            size_t(part.count) * 2);
    } else {
      // Without line indices the triangle indices are read in pairs, so 0,1,2,3,4,5 draws the
      // segments 0-1, 2-3 and 4-5 and not every edge.
      manager.setGeometryAt(instance, 0, Primitive::LINES, mesh->vertex_buffer(),
                            mesh->index_buffer(), part.offset, part.count);
    }
  } else if (IsTriangles(mesh)) {
    manager.setGeometryAt(instance, 0, Primitive::TRIANGLES, mesh->vertex_buffer(),
                          mesh->index_buffer(), part.offset, part.count);
  } else {
    manager.setGeometryAt(instance, 0, Primitive::LINES, mesh->vertex_buffer(),
                          mesh->index_buffer(), part.offset, part.count);
  }
}

// A refused mesh leaves the existing part drawing what it drew before. When there is one part
// already, it is changed in place and keeps its entity, transform and scene membership.
void Renderable::SetMesh(Mesh* mesh, uint32_t offset, uint32_t count) {
  geom_type_ = 7;
  if (!mesh) {
    ReportError("Cannot set mesh to nullptr.");
    return;
  }
  // A mesh whose layout was refused has no buffers to draw from.
  if (!mesh->vertex_buffer()) {
    ReportError("Invalid (null) vertex buffer.");
    return;
  }
  if (!mesh->index_buffer()) {
    ReportError("Invalid (null) index buffer.");
    return;
  }
  const uint32_t indices = static_cast<uint32_t>(mesh->config().max_indices);
  // With 36 indices and offset 30, a count of 0 becomes 6. An offset at or past the end gives 0,
  // where the unsigned subtraction would wrap to a huge count.
  if (count == 0) count = offset < indices ? indices - offset : 0;
  if (parts_.size() > 1) {
    ReportError("Cannot set mesh for renderable with multiple parts.");
    return;
  }
  if (parts_.empty()) {
    parts_.push_back({utils::Entity(), mesh, offset, count});
    CreatePartEntity(parts_.back());
    UpdateTransforms();
  } else {
    Part& part = parts_.front();
    part.mesh = mesh;
    part.offset = offset;
    part.count = count;
    SetPartGeometry(part, false);
    // Bounds go before shadows, as a part may cast or receive only once it has a bounding box.
    ApplyPartBounds(part);
    ApplyPartShadows(part, applied_.cast, applied_.receive);
  }
  // SetPartGeometry has just put the part back to filled drawing; recording that makes the next
  // wireframe binding count as a change.
  applied_.wireframe = false;
}

void Renderable::ApplyPartBounds(Part& part) {
  RenderableManager& manager = engine_->getRenderableManager();
  const RenderableManager::Instance instance = manager.getInstance(part.entity);
  if (!instance) return;
  const Mesh* mesh = part.mesh;
  if (mesh->has_bounds()) {
    const float* c = mesh->bounds_center();
    const float* h = mesh->bounds_half_extent();
    manager.setAxisAlignedBoundingBox(instance, {{c[0], c[1], c[2]}, {h[0], h[1], h[2]}});
    manager.setCulling(instance, true);
  } else {
    manager.setCulling(instance, false);
  }
  part.bounds_version = mesh->bounds_version();
}

// The part's flags hold what the engine was last given, so the setters run only on a change.
// Asking for shadows on an unbounded part leaves both flags false, and a later call turns them on
// once bounds exist.
void Renderable::ApplyPartShadows(Part& part, bool cast, bool receive) {
  RenderableManager& manager = engine_->getRenderableManager();
  const RenderableManager::Instance instance = manager.getInstance(part.entity);
  if (!instance) return;
  const bool bounded = part.mesh->has_bounds();
  if (part.casts != (bounded && cast)) {
    part.casts = bounded && cast;
    manager.setCastShadows(instance, compat::Widen(part.casts));
  }
  if (part.receives != (bounded && receive)) {
    part.receives = bounded && receive;
    manager.setReceiveShadows(instance, compat::Widen(part.receives));
  }
}

// The old parts go first, so an unsupported type ends with an empty renderable. Members whose mesh
// or buffers are lacking are skipped without a report.
void Renderable::SetGeomMesh(int32_t geom_type, int32_t nstack, int32_t nslice, int32_t nquad) {
  ClearParts();
  BuiltinMeshSet* set = cache_->library()->GetBuiltinMeshes(nstack, nslice, nquad);
  geom_type_ = geom_type;
  const std::span<const BuiltinMesh> members = GeomPartMembers(geom_type);
  if (members.empty()) {
    ReportError("Unsupported geom type: %d", geom_type);
    return;
  }
  for (const BuiltinMesh member : members) {
    if (int(parts_.size()) >= kMaxParts) {
      ReportError("Renderables support at most 8 parts.");
      break;
    }
    Mesh* mesh = set ? set->mesh(member) : nullptr;
    if (!mesh || !mesh->vertex_buffer() || !mesh->index_buffer()) continue;
    parts_.push_back({utils::Entity(), mesh, 0, uint32_t(mesh->config().max_indices)});
    // CreatePartEntity keeps no reference to the part, so a later push_back may move the vector's
    // storage.
    CreatePartEntity(parts_.back());
  }
  if (geom_type == kvGEOM_PLANE) SetHiddenParts(2);  // the disk shows only under a skybox
  if (HasGeomPartTransform(geom_type)) {
    transform_hook_ = [geom_type](int part, const Trs& trs) {
      return GeomPartTransform(geom_type, part, trs);
    };
  }
  UpdateTransforms();
}

// The layer mask changes at once, but the rest of the material shows only after the next
// PrepareToRender; bindings already queued keep their old keys.
void Renderable::SetMaterial(const kvrfMaterial_& material) {
  SetLayerMask(LayerMaskOf(material));
  material_ = material;
}

void Renderable::SetPose(const float position[3], const float rotation[9]) {
  std::copy(position, position + 3, trs_.position);
  for (int r = 0; r < 3; ++r) {
    // Transposes row-major input into column-major storage: input element 1, at row 0 and column
    // 1, lands in element 3.
    for (int c = 0; c < 3; ++c) trs_.rotation[3 * c + r] = rotation[3 * r + c];
  }
  UpdateTransforms();
}

void Renderable::SetSize(const float size[3]) {
  std::copy(size, size + 3, trs_.size);
  UpdateTransforms();
}

// Scales along the local axes, then rotates, then translates. With identity rotation and factors
// 2, 3, 4, the local point (1, 1, 1) lands at position + (2, 3, 4).
mat4f Renderable::PoseTimes(float sx, float sy, float sz) const {
  const float3 x = Column(trs_.rotation, 0) * sx;
  const float3 y = Column(trs_.rotation, 1) * sy;
  const float3 z = Column(trs_.rotation, 2) * sz;
  return mat4f{float4{x, 0}, float4{y, 0}, float4{z, 0},
               float4{trs_.position[0], trs_.position[1], trs_.position[2], 1}};
}

void Renderable::SetPartTransform(int part, const mat4f& transform) {
  if (part < 0 || part >= int(parts_.size()) || parts_[part].entity.isNull()) return;
  Part& placed_part = parts_[part];
  const bool placed = AllFinite(&transform[0][0], 16);
  // Scene membership changes only when the transform turns finite or stops being so. The placed
  // flag is kept even without a scene, because AttachToScene reads it to leave such parts out.
  if (placed != placed_part.placed) {
    placed_part.placed = placed;
    PlaceInScene(scene_, placed_part.entity, placed);
  }
  filament::TransformManager& transforms = engine_->getTransformManager();
  const auto instance = transforms.getInstance(parts_[part].entity);
  if (instance) transforms.setTransform(instance, transform);
}

// Also refreshes world_, which PrepareToRender uses for the reflection normal of a box. It is
// taken from part 0 and so includes that part's own transform; with no parts it is the plain pose
// times size.
void Renderable::UpdateTransforms() {
  const float* size = trs_.size;
  if (parts_.empty()) {
    world_ = PoseTimes(size[0], size[1], size[2]);
    return;
  }
  // One non-positive side is enough to make a plane infinite: size (0, 5, 1) draws 100 x 100, not
  // 0 x 5. This path does not consult the transform hook.
  if (geom_type_ == 0 && (size[0] <= 0 || size[1] <= 0)) {
    infinite_plane_ = true;
    const mat4f transform = PoseTimes(100, 100, 1);
    for (int i = 0; i < int(parts_.size()); ++i) SetPartTransform(i, transform);
  } else {
    infinite_plane_ = false;
    for (int i = 0; i < int(parts_.size()); ++i) {
      SetPartTransform(
          i, transform_hook_ ? transform_hook_(i, trs_) : PoseTimes(size[0], size[1], size[2]));
    }
  }
  filament::TransformManager& transforms = engine_->getTransformManager();
  const auto instance = transforms.getInstance(parts_.front().entity);
  if (instance) world_ = transforms.getWorldTransform(instance);
}

void Renderable::ApplyPartLayers() {
  RenderableManager& manager = engine_->getRenderableManager();
  for (int i = 0; i < int(parts_.size()); ++i) {
    const RenderableManager::Instance instance = manager.getInstance(parts_[i].entity);
    if (!instance) continue;
    const uint8_t layer = PartLayer(i);
    if (manager.getLayerMask(instance) != layer) {
      // The second argument selects which bits are written, so bits absent from the new mask, such
      // as a former selection, are cleared and not left behind.
      manager.setLayerMask(instance, kAllLayers, compat::Widen(layer));
    }
  }
}

// Returns the former mask so that a caller can change it for a while and put it back.
uint8_t Renderable::SetLayerMask(uint8_t mask) {
  const uint8_t previous = layer_mask_;
  if (mask == previous) return previous;
  layer_mask_ = mask;
  ApplyPartLayers();
  return previous;
}

void Renderable::SetHiddenParts(uint8_t hidden) {
  if (hidden == applied_.hidden) return;
  // Stored before the call because PartLayer reads it from applied_.
  applied_.hidden = hidden;
  ApplyPartLayers();
}

void Renderable::SetPriority(uint8_t priority) {
  if (priority == priority_) return;
  priority_ = priority;
  RenderableManager& manager = engine_->getRenderableManager();
  // The unclamped value stays in priority_: a priority of 9 is reported as 9 but reaches the
  // engine as 7.
  const uint8_t engine_priority = std::min<uint8_t>(priority, 7);
  for (const Part& part : parts_) {
    const RenderableManager::Instance instance = manager.getInstance(part.entity);
    if (instance) manager.setPriority(instance, compat::Widen(engine_priority));
  }
}

// Leaves applied_.key alone; each caller records the key itself.
void Renderable::BindKeyToParts(uint64_t key) {
  const filament::MaterialInstance* instance = cache_->GetByKey(key);
  if (!instance) instance = cache_->GetByKey(0);  // a pruned key draws with the default
  RenderableManager& manager = engine_->getRenderableManager();
  for (const Part& part : parts_) {
    const RenderableManager::Instance renderable = manager.getInstance(part.entity);
    if (renderable) manager.setMaterialInstanceAt(renderable, 0, instance);
  }
}

void Renderable::SetMaterialInstance(uint64_t key) {
  if (key == applied_.key) return;
  applied_.key = key;
  BindKeyToParts(key);
}

// Attaching again to the same scene does nothing and drops the new hook. Attaching to another
// scene is reported, and the renderable stays where it was.
void Renderable::AttachToScene(filament::Scene* scene, DetachHook hook) {
  if (scene_) {
    if (scene_ != scene) ReportError("Cannot add renderable to multiple scenes.");
    return;
  }
  for (const Part& part : parts_) {
    if (!part.entity.isNull() && part.placed) scene->addEntity(part.entity);
  }
  scene_ = scene;
  detach_hook_ = std::move(hook);
}

void Renderable::DetachFromScene(filament::Scene* scene) {
  if (scene != scene_) {
    // Going on would forget the real scene while the parts stay in it.
    ReportError("Attempting to remove renderable from wrong scene.");
    return;
  }
  // Goes back to the default instance so that a detached renderable does not hold on to one the
  // cache may prune.
  if (applied_.key != 0) {
    applied_.key = 0;
    BindKeyToParts(0);
  }
  for (const Part& part : parts_) {
    if (!part.entity.isNull()) scene->remove(part.entity);
  }
  scene_ = nullptr;
  // With the hook gone, the destructor does not call it for a scene already left.
  detach_hook_ = nullptr;
}

// Works on a fresh copy of the material for each request, so one request's changes reach neither
// the next request nor material_. Each request gets a binding even when there are no parts, which
// keeps the queue in step with the requests.
void Renderable::PrepareToRender(std::span<const kvrfRenderRequest_* const> requests,
                                 bool scene_has_skybox, PlanarReflections* reflections) {
  if (applied_.key != 0) {
    applied_.key = 0;
    BindKeyToParts(0);
  }
  // Drops bindings left from an earlier preparation; they would shift every later request by one
  // or more places.
  queue_.clear();
  const Mesh* mesh = parts_.empty() ? nullptr : parts_.front().mesh;
  for (const kvrfRenderRequest_* request : requests) {
    kvrfMaterial_ m = material_;
    // Selection is expressed by the layer mask. Left in the hashed struct, it would give the same
    // look two different keys.
    m.selected = false;
    Binding binding;
    binding.cast = m.decor ? false : params_.cast_shadow;
    binding.receive = m.decor ? false : params_.receive_shadow;
    binding.wireframe = request->draw_mode == DRAW_MODE_WIREFRAME;

    if (request->draw_mode == DRAW_MODE_SEGMENTATION_BY_COLOR) {
      m.segmentation_id = SegmentationColorId(m.segmentation_id);
    } else if (request->draw_mode != DRAW_MODE_SEGMENTATION_BY_ID) {
      // Only the segmentation modes need the id; clearing it elsewhere lets objects that differ in
      // nothing else share an instance.
      m.segmentation_id = 0;
    }
    const bool islands = request->draw_mode == DRAW_MODE_ISLANDS && m.sleep_state != kvSLEEP_NONE;
    if (islands) {
      // Grey, for an object that has a sleep state but no island.
      float hue = 1, saturation = 0, value = 0.7f;
      if (m.island_id >= 0) {
        // The index is shifted by one because the Halton sequence gives 0 at index 0 in every
        // base. Island 0 gets hue 1/7, saturation 1/3 x 0.5 + 0.5 = 0.667 and value 1/5 x 0.4 +
        // 0.6 = 0.68; when asleep, these last two drop to 0.467 and 0.408.
        hue = float(kvu_Halton(m.island_id + 1, 7));
        saturation = float(kvu_Halton(m.island_id + 1, 3) * 0.5 + 0.5);
        value = float(kvu_Halton(m.island_id + 1, 5) * 0.4 + 0.6);
      }
      if (m.sleep_state == kvSLEEP_ASLEEP) {
        value *= 0.6f;
        saturation *= 0.7f;
      }
      kvv_hsv2rgb(m.color, hue, saturation, value);
      m.color[3] = 1;
    }
    // Has to come before the plane code below, which adjusts the texture coordinates only while a
    // colour texture is set. The opacity, normal, emissive and reflection textures are kept.
    if (islands || request->draw_mode == DRAW_MODE_DEFAULT_NO_TEXTURES) {
      m.color_texture = m.metallic_texture = m.roughness_texture = nullptr;
      m.occlusion_texture = m.orm_texture = nullptr;
    }

    if (geom_type_ == 0) {
      float3 n = Column(trs_.rotation, 2);
      const float length = std::sqrt(dot(n, n));
      if (length > 0) n /= length;
      const float3 p{trs_.position[0], trs_.position[1], trs_.position[2]};
      const float3 eye{request->camera.pos[0], request->camera.pos[1], request->camera.pos[2]};
      // Signed distance of the camera from the plane. Seen from below, the plane keeps 0.3 of its
      // opacity and receives no shadows, so that what lies above it remains visible.
      const float height = dot(eye - p, n);
      if (height < 0) {
        m.color[3] *= 0.3f;
        binding.receive = false;
      }
      if (!infinite_plane_) {
        binding.hidden = 2;
      } else {
        // The disk (part 1) replaces the square (part 0) only in modes that can show a skybox
        // behind it. Its extent follows the far distance of the camera, while the square keeps the
        // 100 set by UpdateTransforms.
        const bool disk = scene_has_skybox && request->skybox &&
                          (request->draw_mode == DRAW_MODE_DEFAULT ||
                           request->draw_mode == DRAW_MODE_DEFAULT_NO_TEXTURES ||
                           request->draw_mode == DRAW_MODE_ISLANDS);
        binding.hidden = disk ? 1 : 2;
        const double extent = disk ? 0.7 * double(request->camera.frustum_far) : 100.0;
        const double sign = disk ? -1.0 : 1.0;
        // For the disk this is the foot of the camera on the plane: over a plane z = 0, an eye at
        // (3, 4, 2) gives (3, 4, 0).
        const float3 q = disk ? eye - n * height : p;
        if (m.color_texture) {
          const double u = dot(Column(trs_.rotation, 0), q);
          const double v = dot(Column(trs_.rotation, 1), q);
          // The offset moves with q, so the texture stays fixed to the world while the disk
          // follows the camera. With uv_scale 1, extent 35 and u = 3 it is 1.5 - 17.5 - 0.5 =
          // -16.5.
          double u_offset = (0.5 * u - 0.5 * extent) * m.uv_scale[0] - 0.5;
          double v_offset = (-0.5 * v - 0.5 * sign * extent) * m.uv_scale[1] - 0.5;
          if (!m.decor) {
            // Whole repeats do not change a repeating texture, so -16.5 becomes -0.5; small
            // offsets keep their fraction exact enough when stored as float.
            u_offset = std::fmod(u_offset, 1.0);
            v_offset = std::fmod(v_offset, 1.0);
          }
          // The scales are overwritten only now because both offsets above need the original
          // values.
          m.uv_scale[0] = float(m.uv_scale[0] * extent);
          m.uv_scale[1] = float(sign * extent * m.uv_scale[1]);
          m.uv_offset[0] = float(u_offset);
          m.uv_offset[1] = float(v_offset);
        }
      }
    }
    if (reflections && request->draw_mode == DRAW_MODE_DEFAULT && request->reflections &&
        (geom_type_ == 0 || geom_type_ == 6) && m.reflectance > 0) {
      float normal[3] = {0, 0, 0};
      if (geom_type_ == 6) {
        // Takes the box's local z axis in world space, divides out its size, and turns z-up into
        // y-up by (x, y, z) -> (x, z, -y); an upright box gives (0, 1, 0). A plane passes a zero
        // normal.
        const float3 c = world_[2].xyz;
        const float length = std::sqrt(dot(c, c));
        if (length > 0) {
          normal[0] = c.x / length;
          normal[1] = c.z / length;
          normal[2] = -c.y / length;
        }
      }
      reflections->Add(this, mesh, m, geom_type_, normal, *request);
      m.reflectance = 0;  // the reflective instance is bound by the render pass
    }
    // Comes after all the changes to m, since the key depends on its contents. The mesh is null
    // when there are no parts.
    binding.key = cache_->GetInstance(m, request->draw_mode, geom_type_, mesh);
    queue_.push_back(binding);
  }
}

// Compares the next binding with applied_ and touches only what differs, so applied_ may be
// overwritten only at the end. An empty queue is reported and leaves the parts as they are.
void Renderable::BindForRequest() {
  if (queue_.empty()) {
    ReportError("No material instances to bind.");
    return;
  }
  const Binding binding = queue_.front();
  queue_.pop_front();
  SetHiddenParts(binding.hidden);
  for (Part& part : parts_) {
    // Bounds that the mesh got (or changed) by an upload since the part last took them.
    if (part.bounds_version != part.mesh->bounds_version()) ApplyPartBounds(part);
    ApplyPartShadows(part, binding.cast, binding.receive);
  }
  // A wireframe drawn before its mesh's line indices existed draws them once they do.
  const bool lines_came =
      binding.wireframe && std::any_of(parts_.begin(), parts_.end(), [](const Part& p) {
        return !p.wire_from_lines && p.mesh->line_index_buffer();
      });
  if (binding.wireframe != applied_.wireframe || lines_came) {
    for (Part& part : parts_) SetPartGeometry(part, binding.wireframe);
  }
  if (binding.key != applied_.key) BindKeyToParts(binding.key);
  applied_ = binding;
}

}  // namespace kinevo

void kvrf_destroyRenderable(kinevo::Renderable* renderable) {
  delete renderable;
}
