/*
 * Keeps renderer objects for the model's geoms, sites, flexes, skins, tendons and slider-cranks in
 * step with the simulation. The constructor creates them and attaches the visible ones; Update
 * sets poses, rebuilds deforming meshes and renews materials through MakeMaterial. Being visible
 * means being in the scene, so SetOptions turns each visibility change into attach and remove
 * calls. Those calls are worked out from options_, which must therefore match what is in the scene
 * before every change. The lists follow model order, so a position in a list is also the model
 * index.
 */
#include "studio/scene/model_renderables.h"

#include "studio/render/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include <kinevo/kinevo.h>

#include "studio/render/render_context.h"
#include "studio/render/scene_view.h"
#include "studio/scene/model_resources.h"
#include "studio/scene/skin_mesh_data.h"
#include "studio/scene/slice_bounds.h"

namespace kinevo {
namespace {

// Shapes of built-in meshes that rods, tendons and slider-cranks are drawn with.
constexpr int kRodBoxMesh[3] = {1, 1, 1};  // stacks, slices, quads
constexpr int kRodCapsuleMesh[3] = {4, 8, 1};
// The float cosine of a quarter turn: the scalar part of a half-turn quaternion.
constexpr float kHalfTurnW = 6.123234e-17f;
constexpr float kAlmostOne = 0.99999988f;           // 1 - 2^-23
constexpr float kFloatEpsilon = 1.0f / 8388608.0f;  // 2^-23
// The colour of an object that takes its material's colour, and of a tendon that shows its
// limits.
constexpr float kNeutralColor[4] = {0.5f, 0.5f, 0.5f, 1.0f};

bool IsNeutral(const float rgba[4]) {
  return std::equal(rgba, rgba + 4, kNeutralColor);
}

bool InRange(int64_t index, int64_t count) {
  return index >= 0 && index < count;
}

// A group number outside the table counts as off, so such an object is not attached;
// SetGroupVisibility skips it for the same reason.
bool GroupOn(const kvtByte groups[kvNGROUP], int group) {
  return InRange(group, kvNGROUP) && groups[group] != 0;
}

void ToFloats(const double* in, int n, float* out) {
  for (int k = 0; k < n; ++k) out[k] = static_cast<float>(in[k]);
}

// The size triple of a texture mapping, shaped by the object's kind.
void MappingSize(int kind, const double* size, float out[3]) {
  // Kept when `size` is null, as for skins and slider-cranks, so that mapping by size changes
  // nothing.
  out[0] = out[1] = out[2] = 1;
  if (!size) return;
  const float s0 = float(size[0]), s1 = float(size[1]), s2 = float(size[2]);
  switch (kind) {
    case kvGEOM_PLANE:
    case kvGEOM_TRIANGLE:
      out[0] = s0, out[1] = s1, out[2] = 1;
      break;
    case kvGEOM_SPHERE:
      out[0] = out[1] = out[2] = s0;
      break;
    case kvGEOM_CAPSULE:
    case kvGEOM_CYLINDER:
      out[0] = s0, out[1] = s0, out[2] = s1;
      break;
    default:
      out[0] = s0, out[1] = s1, out[2] = s2;
      break;
  }
}

GroupTransition Between(bool before, bool after) {
  if (before == after) return GroupTransition::NONE;
  return after ? GroupTransition::ATTACH : GroupTransition::REMOVE;
}

}  // namespace

// Works out, per group, what happens to its objects when one switch changes. `kind` is the group
// being switched, or kFlagKind for the flag, and `value` its new state; `groups` and `flag` must
// still hold the old state. With groups 0 and 2 on, turning the flag off gives REMOVE for 0 and 2,
// turning it on gives ATTACH for both, and the other groups get NONE.
GroupTransitions ComputeGroupTransitions(const kvtByte groups[kvNGROUP], const kvtByte* flag,
                                         int kind, bool value) {
  GroupTransitions out;
  out.fill(GroupTransition::NONE);
  const bool flag_on = flag ? *flag != 0 : true;
  if (flag) {
    const bool flag_after = kind == kFlagKind ? value : flag_on;
    // With the flag off afterwards nothing may be shown. Groups are removed if the flag was on
    // until now; if it was off already they are not in the scene and nothing moves.
    if (!flag_after) {
      if (flag_on) {
        for (int g = 0; g < kvNGROUP; ++g) {
          if (groups[g]) out[g] = GroupTransition::REMOVE;
        }
      }
      return out;
    }
  }
  for (int g = 0; g < kvNGROUP; ++g) {
    // A group was in the scene if both switches were on. The flag is on afterwards here, so the
    // group's new state decides alone.
    const bool before = groups[g] != 0 && flag_on;
    const bool after = kind == g ? value : groups[g] != 0;
    out[g] = Between(before, after);
  }
  return out;
}

// Gives the scale of a built-in shape. Types drawn with a mesh of their own, such as height fields
// and meshes, return false with `out` untouched, and the callers then set no size.
bool GetGeomSize(int type, const double size[3], float out[3]) {
  const float s0 = float(size[0]), s1 = float(size[1]), s2 = float(size[2]);
  switch (type) {
    case kvGEOM_PLANE:
    case kvGEOM_TRIANGLE:
      out[0] = s0, out[1] = s1, out[2] = 1;
      return true;
    case kvGEOM_SPHERE:
      out[0] = out[1] = out[2] = s0;
      return true;
    case kvGEOM_CAPSULE:
    case kvGEOM_CYLINDER:
      out[0] = s0, out[1] = s0, out[2] = s1;
      return true;
    case kvGEOM_ELLIPSOID:
    case kvGEOM_BOX:
    case kvGEOM_ARROW:
    case kvGEOM_ARROW1:
    case kvGEOM_ARROW2:
    case kvGEOM_LINE:
    case kvGEOM_LINEBOX:
      out[0] = s0, out[1] = s1, out[2] = s2;
      return true;
    case kvNGEOMTYPES:  // the count of model geom types names no type
      kvu_warning("Unsupported geom type: %d", type);
      return false;
    default:
      return false;
  }
}

void SetModelGeomMesh(Renderable* renderable, const ModelResources* resources, int type,
                      int data_id) {
  const kvModel* m = resources->model;
  switch (type) {
    case kvGEOM_PLANE:
    case kvGEOM_SPHERE:
    case kvGEOM_CAPSULE:
    case kvGEOM_ELLIPSOID:
    case kvGEOM_CYLINDER:
    case kvGEOM_BOX:
    case kvGEOM_ARROW:
    case kvGEOM_ARROW1:
    case kvGEOM_ARROW2:
    case kvGEOM_LINE:
    case kvGEOM_LINEBOX:
    case kvGEOM_TRIANGLE:
      // The shape depends on the current quality settings, so UpdateQuality calls this function
      // again when they change.
      renderable->SetGeomMesh(type, m->vis.quality.numstacks, m->vis.quality.numslices,
                              m->vis.quality.numquads);
      break;
    case kvGEOM_HFIELD:
      renderable->SetMesh(resources->GetHeightField(data_id), 0, 0);
      break;
    case kvGEOM_MESH:
    case kvGEOM_SDF:
      renderable->SetMesh(resources->GetMesh(data_id), 0, 0);
      break;
    case kvNGEOMTYPES:  // the count of model geom types names no type
      kvu_warning("Unsupported geom type: %d", type);
      break;
    case kvGEOM_FLEX:
      kvu_error("Flex meshes should be handled separately.");
      break;
    case kvGEOM_SKIN:
      kvu_error("Skin meshes should be handled separately.");
      break;
    default:
      break;
  }
}

// Places a shape whose long axis is z between two points: centred halfway, +z turned onto the
// direction, half the distance as z size. From (0, 0, 0) to (0, 0, 4) with width 0.1 gives
// position (0, 0, 2), no rotation and size (0.1, 0.1, 2).
void SetSegmentPose(Renderable* renderable, const float from[3], const float to[3], float width) {
  const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major
  // Coinciding points have no direction; the rotation stays the identity and the division is
  // avoided.
  if (length > 0) {
    const float n[3] = {d[0] / length, d[1] / length, d[2] / length};
    const float c = n[2];
    float q[4] = {0, 0, 0, 1};  // x, y, z, w: the turn of n onto +z
    // Close to -z the general formula would divide by nearly zero, so a half turn about an axis
    // perpendicular to n is used.
    if (c < -kAlmostOne) {
      // (0, 0, 1) x n, or (1, 0, 0) x n when n is too close to -z.
      float axis[3] = {-n[1], n[0], 0};
      float norm2 = axis[0] * axis[0] + axis[1] * axis[1];
      // The first axis vanishes as n reaches -z; the second has a length close to 1 there.
      if (norm2 < kFloatEpsilon) {
        axis[0] = 0, axis[1] = -n[2], axis[2] = n[1];
        norm2 = axis[1] * axis[1] + axis[2] * axis[2];
      }
      const float norm = std::sqrt(norm2);
      q[0] = axis[0] / norm, q[1] = axis[1] / norm, q[2] = axis[2] / norm, q[3] = kHalfTurnW;
    } else if (c < kAlmostOne) {
      // s is twice the cosine of half the angle. For n = (1, 0, 0), c = 0 and s = 1.414, so q =
      // (0, -0.707, 0, 0.707), a quarter turn about the y axis. Directions at +z skip this and
      // keep the identity.
      const float s = std::sqrt(2 * (1 + c));
      // n x (0, 0, 1) = (n.y, -n.x, 0)
      q[0] = n[1] / s, q[1] = -n[0] / s, q[2] = 0, q[3] = s / 2;
    }
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float norm2 = x * x + y * y + z * z + w * w;
    const float f = norm2 > 0 ? 2 / norm2 : 0;
    // The matrix of q, row-major ...
    const float r[9] = {1 - f * (y * y + z * z), f * (x * y - z * w),     f * (x * z + y * w),
                        f * (x * y + z * w),     1 - f * (x * x + z * z), f * (y * z - x * w),
                        f * (x * z - y * w),     f * (y * z + x * w),     1 - f * (x * x + y * y)};
    // ... transposed: the turn of +z onto n.
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) rotation[3 * row + col] = r[3 * col + row];
    }
  }
  const float position[3] = {(from[0] + to[0]) / 2, (from[1] + to[1]) / 2, (from[2] + to[2]) / 2};
  renderable->SetPose(position, rotation);
  const float size[3] = {width, width, length / 2};
  renderable->SetSize(size);
}

uint8_t LayerMaskOf(const kvrfMaterial_& material) {
  return Renderable::LayerMaskOf(material);
}

ModelRenderables::ModelRenderables(SceneView* scene, ModelResources* resources)
    : scene_(scene), resources_(resources), model_(resources->model) {
  const kvModel* m = model_;
  // Must precede the loops: Visible and MakeMaterial read options_, and SetOptions later compares
  // against these defaults.
  kvv_defaultOption(&options_);
  num_stacks_ = m->vis.quality.numstacks;
  num_slices_ = m->vis.quality.numslices;
  num_quads_ = m->vis.quality.numquads;

  for (int i = 0; i < m->ngeom; ++i) {
    RenderablePtr renderable = Create({m->geom_castshadow[i] != 0, true, 0});
    SetModelGeomMesh(renderable.get(), resources_, m->geom_type[i], m->geom_dataid[i]);
    Refresh(renderable.get(), kvOBJ_GEOM, i, nullptr);
    float size[3];
    if (GetGeomSize(m->geom_type[i], m->geom_size + 3 * i, size)) renderable->SetSize(size);
    if (Visible(kvOBJ_GEOM, i)) Attach(renderable.get());
    // Hidden geoms are stored too, so geoms_[i] stays geom i and can be attached later.
    geoms_.push_back(std::move(renderable));
  }
  for (int i = 0; i < m->nsite; ++i) {
    RenderablePtr renderable = Create({true, true, 0});
    SetModelGeomMesh(renderable.get(), resources_, m->site_type[i], m->site_dataid[i]);
    Refresh(renderable.get(), kvOBJ_SITE, i, nullptr);
    float size[3];
    if (GetGeomSize(m->site_type[i], m->site_size + 3 * i, size)) renderable->SetSize(size);
    if (Visible(kvOBJ_SITE, i)) Attach(renderable.get());
    sites_.push_back(std::move(renderable));
  }
  for (int f = 0; f < m->nflex; ++f) {
    // Each flex adds one entry to all of these lists, and one to flex_is_box_ in either branch
    // below, so a flex index is valid in each.
    flex_meshes_.emplace_back();
    flexes_.emplace_back();
    flex_segments_.emplace_back();
    std::vector<RenderablePtr>& list = flexes_.back();
    const kvrfMaterial_ material = MakeMaterial(kvOBJ_FLEX, f, nullptr);
    // A one-dimensional flex is drawn as one rod per edge, a box when the model gives a box
    // cross-section and the flex has elements, otherwise a capsule of the flex's radius.
    if (m->flex_dim[f] == 1) {
      double box_size[2];
      const bool box = kv_rodBoxSize(m, f, box_size) != 0 && m->flex_elemnum[f] >= 1;
      const float radius = static_cast<float>(m->flex_radius[f]);
      const float size[3] = {box ? float(box_size[0]) : radius, box ? float(box_size[1]) : radius,
                             radius};
      const int* shape = box ? kRodBoxMesh : kRodCapsuleMesh;
      // An edge range outside the model's arrays yields no rods, and UpdateRod then has none to
      // place.
      const int edges =
          SliceFits(m->flex_edgeadr[f], m->flex_edgenum[f], m->nflexedge) ? m->flex_edgenum[f] : 0;
      for (int e = 0; e < edges; ++e) {
        RenderablePtr renderable = Create({true, true, 0});
        renderable->SetGeomMesh(box ? kvGEOM_BOX : kvGEOM_CAPSULE, shape[0], shape[1], shape[2]);
        renderable->SetSize(size);
        renderable->SetMaterial(material);
        list.push_back(std::move(renderable));
      }
      flex_is_box_.push_back(box);
    } else {
      flex_is_box_.push_back(false);
      // Other flexes share one mesh, with a renderable per material segment that draws its part of
      // the indices. The mesh itself arrives with UpdateFlex.
      flex_segments_.back() = FlexMaterialSegments(m, f);
      for (size_t k = 0; k < flex_segments_.back().size(); ++k) {
        RenderablePtr renderable = Create({true, true, 0});
        renderable->SetMaterial(material);
        list.push_back(std::move(renderable));
      }
    }
    // Flexes and skins are attached by their group switch alone: their flags are on in the
    // default options that construction starts from, and SetOptions removes them when a flag
    // turns off.
    if (GroupOn(options_.flexgroup, m->flex_group[f])) {
      for (RenderablePtr& renderable : list) Attach(renderable.get());
    }
  }
  for (int k = 0; k < m->nskin; ++k) {
    RenderablePtr renderable = Create({true, true, 0});
    Refresh(renderable.get(), kvOBJ_SKIN, k, nullptr);
    if (GroupOn(options_.skingroup, m->skin_group[k])) Attach(renderable.get());
    skins_.push_back(std::move(renderable));
    skin_meshes_.emplace_back();
  }
  for (int a = 0; a < m->nactuator; ++a) {
    // Other transmissions have no drawn parts here; the map is keyed by actuator index because the
    // entries can be sparse.
    if (m->actuator_trntype[a] != kvTRN_SLIDERCRANK) continue;
    RenderablePtr slider = Create({true, true, 0});
    slider->SetGeomMesh(kvGEOM_CYLINDER, num_stacks_, num_slices_, num_quads_);
    RenderablePtr crank = Create({true, true, 0});
    crank->SetGeomMesh(kvGEOM_CAPSULE, num_stacks_, num_slices_, num_quads_);
    // Slider-cranks follow the whole visibility rule from the start: actuators are off in the
    // default options, and options that keep them off apply no transition, so cranks attached
    // here would show while actuators are hidden.
    if (Visible(kvOBJ_ACTUATOR, a)) {
      Attach(slider.get());
      Attach(crank.get());
    }
    // The slider comes first and the crank second; GetRenderable's sub-indices 0 and 1 and the
    // updates depend on that order.
    slider_cranks_.emplace(a, std::make_pair(std::move(slider), std::move(crank)));
  }
  // The lists start empty, because the number of segments follows from the path that UpdateTendon
  // computes.
  tendons_.resize(std::max(m->ntendon, 0));
}

// Takes the renderables out of the scene while they still exist; the members free them after this
// body. Hidden ones are passed to RemoveFromScene as well.
ModelRenderables::~ModelRenderables() {
  for (RenderablePtr& r : geoms_) Remove(r.get());
  for (RenderablePtr& r : sites_) Remove(r.get());
  for (auto& list : flexes_) {
    for (RenderablePtr& r : list) Remove(r.get());
  }
  for (RenderablePtr& r : skins_) Remove(r.get());
  for (auto& list : tendons_) {
    for (RenderablePtr& r : list) Remove(r.get());
  }
  for (auto& [actuator, pair] : slider_cranks_) {
    Remove(pair.first.get());
    Remove(pair.second.get());
  }
}

RenderablePtr ModelRenderables::Create(const kvrfRenderableParams_& params) const {
  return RenderablePtr(new Renderable(params, resources_->context->cache()));
}

void ModelRenderables::Attach(Renderable* renderable) {
  scene_->AddToScene(renderable);
}

void ModelRenderables::Remove(Renderable* renderable) {
  scene_->RemoveFromScene(renderable);
}

void ModelRenderables::Apply(GroupTransition transition, Renderable* renderable) {
  if (transition == GroupTransition::ATTACH) Attach(renderable);
  if (transition == GroupTransition::REMOVE) Remove(renderable);
}

// A weld id of 0 ties the body to the world, so it counts as static, as does an index outside the
// model.
bool ModelRenderables::IsDynamicBody(int body) const {
  return InRange(body, model_->nbody) && model_->body_weldid[body] != 0;
}

// The complete visibility rule: the object's group and its type's flag must be on, except that
// geoms and sites of moving bodies ignore the static flag. SetGroupVisibility derives its changes
// from the same rule, so both must be altered together. The caller passes a valid index.
bool ModelRenderables::Visible(int type, int index) const {
  const kvModel* m = model_;
  const kvtByte* flags = options_.flags;
  switch (type) {
    case kvOBJ_GEOM:
      return GroupOn(options_.geomgroup, m->geom_group[index]) &&
             (IsDynamicBody(m->geom_bodyid[index]) || flags[kvVIS_STATIC]);
    case kvOBJ_SITE:
      return GroupOn(options_.sitegroup, m->site_group[index]) &&
             (IsDynamicBody(m->site_bodyid[index]) || flags[kvVIS_STATIC]);
    case kvOBJ_FLEX:
      return GroupOn(options_.flexgroup, m->flex_group[index]) && flags[kvVIS_FLEXSKIN];
    case kvOBJ_SKIN:
      return GroupOn(options_.skingroup, m->skin_group[index]) && flags[kvVIS_SKIN];
    case kvOBJ_TENDON:
      return GroupOn(options_.tendongroup, m->tendon_group[index]) && flags[kvVIS_TENDON];
    case kvOBJ_ACTUATOR:
      return GroupOn(options_.actuatorgroup, m->actuator_group[index]) && flags[kvVIS_ACTUATOR];
    default:
      return false;
  }
}

void ModelRenderables::Refresh(Renderable* renderable, int type, int index, const kvData* data,
                               std::optional<int> material_id) const {
  renderable->SetMaterial(MakeMaterial(type, index, data, material_id));
}

Renderable* ModelRenderables::GetRenderable(int type, int index, int sub_index) const {
  const kvModel* m = model_;
  auto at = [](const std::vector<RenderablePtr>& list, int64_t i) -> Renderable* {
    return InRange(i, int64_t(list.size())) ? list[size_t(i)].get() : nullptr;
  };
  switch (type) {
    case kvOBJ_BODY:
      // A body has no renderable itself: its first geom stands for it, or its first site when it
      // has no geom.
      for (int i = 0; i < int(geoms_.size()); ++i) {
        if (m->geom_bodyid[i] == index) return geoms_[i].get();
      }
      for (int i = 0; i < int(sites_.size()); ++i) {
        if (m->site_bodyid[i] == index) return sites_[i].get();
      }
      return nullptr;
    case kvOBJ_GEOM:
      return at(geoms_, index);
    case kvOBJ_SITE:
      return at(sites_, index);
    case kvOBJ_FLEX:
      return InRange(index, int64_t(flexes_.size())) ? at(flexes_[index], sub_index) : nullptr;
    case kvOBJ_SKIN:
      return at(skins_, index);
    case kvOBJ_TENDON:
      return InRange(index, int64_t(tendons_.size())) ? at(tendons_[index], sub_index) : nullptr;
    case kvOBJ_ACTUATOR: {
      const auto found = slider_cranks_.find(index);
      if (found == slider_cranks_.end()) return nullptr;
      if (sub_index == 0) return found->second.first.get();
      if (sub_index == 1) return found->second.second.get();
      return nullptr;
    }
    default:
      return nullptr;
  }
}

int ModelRenderables::TendonSegments(int tendon) const {
  return InRange(tendon, int64_t(tendons_.size())) ? int(tendons_[tendon].size()) : 0;
}

bool ModelRenderables::FlexIsBox(int flex) const {
  return InRange(flex, int64_t(flex_is_box_.size())) && flex_is_box_[flex];
}

const Mesh* ModelRenderables::FlexMesh(int flex) const {
  return InRange(flex, int64_t(flex_meshes_.size())) ? flex_meshes_[flex].get() : nullptr;
}

const Mesh* ModelRenderables::SkinMesh(int skin) const {
  return InRange(skin, int64_t(skin_meshes_.size())) ? skin_meshes_[skin].get() : nullptr;
}

kvrfMaterial_ ModelRenderables::MakeMaterial(int type, int index, const kvData* data,
                                             std::optional<int> material_id) const {
  const kvModel* m = model_;
  // Also the result after a reported error, so callers can set what they get back.
  kvrfMaterial_ material = kvrf_defaultMaterial();
  int count = 0;
  switch (type) {
    case kvOBJ_GEOM:
      count = m->ngeom;
      break;
    case kvOBJ_SITE:
      count = m->nsite;
      break;
    case kvOBJ_FLEX:
      count = m->nflex;
      break;
    case kvOBJ_SKIN:
      count = m->nskin;
      break;
    case kvOBJ_TENDON:
      count = m->ntendon;
      break;
    case kvOBJ_ACTUATOR:
      count = m->nactuator;
      break;
    default:
      kvu_error("Unsupported object type: %d", type);
      return material;
  }
  if (!InRange(index, count)) {
    kvu_error("Invalid index %d for object type %d", index, type);
    return material;
  }

  // What the object brings: colour, own material, size, kind, data id, whether it moves.
  const float* color = nullptr;
  int own_material = -1;
  const double* size = nullptr;
  double tendon_size[3];
  int kind = 0, data_id = -1, body = -1;
  // Flexes, skins and tendons keep this value and so follow the transparency switch; slider-cranks
  // clear it.
  bool dynamic = true;
  switch (type) {
    case kvOBJ_GEOM:
      color = m->geom_rgba + 4 * index;
      own_material = m->geom_matid[index];
      size = m->geom_size + 3 * index;
      kind = m->geom_type[index];
      data_id = m->geom_dataid[index];
      body = m->geom_bodyid[index];
      dynamic = IsDynamicBody(body);
      break;
    case kvOBJ_SITE:
      color = m->site_rgba + 4 * index;
      own_material = m->site_matid[index];
      size = m->site_size + 3 * index;
      kind = m->site_type[index];
      data_id = m->site_dataid[index];
      body = m->site_bodyid[index];
      dynamic = IsDynamicBody(body);
      break;
    case kvOBJ_FLEX: {
      color = m->flex_rgba + 4 * index;
      // By default the flex takes the material of its first element; UpdateFlex and UpdateRod pass
      // the material of the part instead.
      const int first = m->flex_elemadr[index];
      if (m->flex_elemnum[index] > 0 && InRange(first, m->nflexelem)) {
        own_material = m->flex_elemmatid[first];
      }
      size = m->flex_size + 3 * index;
      kind = kvGEOM_FLEX;
      break;
    }
    case kvOBJ_SKIN:
      color = m->skin_rgba + 4 * index;
      own_material = m->skin_matid[index];
      kind = kvGEOM_SKIN;
      break;
    case kvOBJ_TENDON:
      color = m->tendon_rgba + 4 * index;
      own_material = m->tendon_matid[index];
      tendon_size[0] = tendon_size[1] = tendon_size[2] = m->tendon_width[index];
      size = tendon_size;
      kind = kvGEOM_CAPSULE;
      break;
    case kvOBJ_ACTUATOR:
      color = m->vis.rgba.slidercrank;
      kind = kvGEOM_CYLINDER;
      dynamic = false;
      break;
  }
  std::copy(color, color + 4, material.color);

  // An explicit id wins even when it is -1, which asks for no material.
  const int matid = material_id.value_or(own_material);
  const bool valid_material = InRange(matid, m->nmat);
  resources_->ApplyMaterialValues(valid_material ? matid : -1, &material);

  // Texture mapping.
  if (valid_material && material.color_texture) {
    float a[3];
    MappingSize(kind, size, a);
    const bool uniform = m->mat_texuniform[matid] != 0;
    const float* repeat = m->mat_texrepeat + 2 * matid;
    // Textures that are not 2D ignore the repeat. With uniform mapping the scale is the reciprocal
    // of the size, so 0.5 gives 2, and a zero size leaves that axis unchanged.
    if (material.color_texture->config.sampler_type != kvTEXTURE_2D) {
      if (uniform) {
        for (int k = 0; k < 3; ++k) {
          if (a[k] != 0) material.uv_scale[k] = 1 / a[k];
        }
      }
    } else {
      material.uv_scale[0] = repeat[0];
      material.uv_scale[1] = repeat[1];
      // Such a mesh is drawn with planar coordinates taken from its vertex positions, so it is
      // mapped like a height field.
      const bool untextured_mesh = (kind == kvGEOM_MESH || kind == kvGEOM_SDF) &&
                                   InRange(data_id, m->nmesh) && m->mesh_texcoordadr[data_id] < 0;
      bool uniform_step = true;
      // Dividing by the size makes the repeat count relative to the object: repeat 2 and size 4
      // give 0.5. The uniform step below multiplies the size back in, 0.5 * 4 = 2, which makes it
      // independent of the size.
      if (kind == kvGEOM_HFIELD || untextured_mesh) {
        if (a[0] > 0)
          material.uv_scale[0] = float(double(repeat[0]) / std::max(1e-15, double(a[0])));
        if (a[1] > 0)
          material.uv_scale[1] = float(double(repeat[1]) / std::max(1e-15, double(a[1])));
        material.uv_offset[0] = material.uv_offset[1] = -0.5f;
      } else if (kind == kvGEOM_PLANE) {
        // A plane with a zero size has no extent to scale by in that direction, so both axes keep
        // the plain repeat.
        uniform_step = a[0] > 0 && a[1] > 0;
      }
      // For a box or a sphere a repeat of 2 on a size of 3 becomes 6. Flexes and skins keep the
      // plain repeat.
      if (uniform_step && uniform && kind != kvGEOM_FLEX && kind != kvGEOM_SKIN) {
        if (a[0] > 0) material.uv_scale[0] *= a[0];
        if (a[1] > 0) material.uv_scale[1] *= a[1];
      }
    }
  }

  // One numbering of every drawn object, 0 left for the background.
  int id = index + 1;
  // Earlier kinds push later ones up, so ids do not collide: with 10 geoms and 3 sites, geom 9
  // gets 10, site 2 gets 13 and flex 0 gets 14.
  const int before[] = {m->ngeom, m->nsite, m->nflex, m->nskin, m->ntendon};
  const int place = type == kvOBJ_GEOM     ? 0
                    : type == kvOBJ_SITE   ? 1
                    : type == kvOBJ_FLEX   ? 2
                    : type == kvOBJ_SKIN   ? 3
                    : type == kvOBJ_TENDON ? 4
                                           : 5;
  for (int k = 0; k < place; ++k) id += before[k];
  material.segmentation_id = id;

  if (dynamic && options_.flags[kvVIS_TRANSPARENT]) material.color[3] *= m->vis.map.alpha;

  // Selecting a body marks all its geoms and sites. Other kinds leave `body` at -1 and are
  // excluded by type.
  if (selected_type_ == kvOBJ_BODY) {
    material.selected = (type == kvOBJ_GEOM || type == kvOBJ_SITE) && body == selected_index_;
  } else {
    material.selected = type == selected_type_ && index == selected_index_;
  }

  // Island colouring: the island (or sleeping tree) of the object's first degree of freedom.
  if (data && options_.flags[kvVIS_ISLAND] && (type == kvOBJ_GEOM || type == kvOBJ_FLEX)) {
    int island_body = -1;
    if (type == kvOBJ_GEOM) {
      if (InRange(body, m->nbody)) island_body = body;
    } else {
      // A flex with interpolation is represented by its nodes' bodies, otherwise by its vertices'
      // bodies.
      const bool nodes = m->flex_interp[index] != 0;
      const int adr = nodes ? m->flex_nodeadr[index] : m->flex_vertadr[index];
      const int num = nodes ? m->flex_nodenum[index] : m->flex_vertnum[index];
      const int* bodies = nodes ? m->flex_nodebodyid : m->flex_vertbodyid;
      if (SliceFits(adr, num, nodes ? m->nflexnode : m->nflexvert)) {
        for (int k = 0; k < num; ++k) {
          const int b = bodies[adr + k];
          // Bodies without a tree are passed over; the first one with a tree decides for the whole
          // flex.
          if (InRange(b, m->nbody) && m->body_treeid[b] >= 0) {
            island_body = b;
            break;
          }
        }
      }
    }
    // The degrees of freedom are looked up on the body that this one is welded to, so a part fixed
    // to a moving body takes that body's island.
    const int weld = InRange(island_body, m->nbody) ? m->body_weldid[island_body] : -1;
    const bool has_dofs = InRange(weld, m->nbody) && m->body_dofnum[weld] > 0;
    const int dof = has_dofs ? m->body_dofadr[weld] : -1;
    // An object without degrees of freedom keeps the default island id and sleep state.
    if (InRange(dof, m->nv)) {
      material.island_id = -1;
      const int island = data->dof_island[dof];
      if (data->nisland != 0 && island >= 0 && island < std::min(data->nisland, m->nv)) {
        material.island_id = data->island_dofadr[island];
      }
      if (material.island_id == -1 && (m->opt.enableflags & kvENBL_SLEEP)) {
        // With sleeping enabled, an object outside any island falls back to its tree. For a
        // sleeping body kv_sleepCycle picks the tree, and its result is range-checked before use.
        int tree = m->dof_treeid[dof];
        if (data->body_awake[island_body] == 0) {
          tree = kv_sleepCycle(data->tree_asleep, m->ntree, tree);
        }
        if (InRange(tree, m->ntree)) material.island_id = m->tree_dofadr[tree];
      }
      material.sleep_state = data->body_awake[island_body] ? kvSLEEP_AWAKE : kvSLEEP_ASLEEP;
    }
  }
  return material;
}

void ModelRenderables::Update(const kvData* data) {
  if (!data) {
    kvu_error("Update needs step data.");
    return;
  }
  const kvModel* m = model_;
  UpdateQuality();
  UpdateGeomsAndSites(data);
  // Hidden flexes are not rebuilt; the first Update after the flag turns on brings them up to
  // date.
  if (options_.flags[kvVIS_FLEXSKIN]) {
    for (int f = 0; f < std::min<int>(m->nflex, int(flexes_.size())); ++f) UpdateFlex(data, f);
  }
  for (int k = 0; k < std::min<int>(m->nskin, int(skins_.size())); ++k) {
    MeshPtr mesh = BuildSkinMeshData(resources_->context, m, data, k);
    // A skin the builder refused (or made empty) keeps drawing what it drew before.
    if (mesh && mesh->vertex_buffer()) {
      // The renderable switches to the new mesh before the assignment below destroys the old one.
      skins_[k]->SetMesh(mesh.get(), 0, 0);
      skin_meshes_[k] = std::move(mesh);
    }
    Refresh(skins_[k].get(), kvOBJ_SKIN, k, data);
  }
  for (int t = 0; t < std::min<int>(m->ntendon, int(tendons_.size())); ++t) UpdateTendon(data, t);
  for (int a = 0; a < m->nactuator; ++a) {
    if (m->actuator_trntype[a] == kvTRN_SLIDERCRANK) UpdateSliderCrank(data, a);
  }
}

void ModelRenderables::UpdateQuality() {
  const kvModel* m = model_;
  const int stacks = m->vis.quality.numstacks, slices = m->vis.quality.numslices;
  const int quads = m->vis.quality.numquads;
  if (stacks == num_stacks_ && slices == num_slices_ && quads == num_quads_) return;
  // Of the three settings only the quad count shapes a height field, through the grid of its base.
  if (quads != num_quads_) {
    for (int h = 0; h < m->nhfield; ++h) resources_->UpdateHeightField(m, h);
  }
  num_stacks_ = stacks;
  num_slices_ = slices;
  num_quads_ = quads;
  for (int i = 0; i < int(geoms_.size()); ++i) {
    const int type = m->geom_type[i];
    // Triangle meshes do not depend on quality. Height fields do pass through, so that they fetch
    // the mesh that was just rebuilt.
    if (type == kvGEOM_MESH || type == kvGEOM_SDF) continue;
    SetModelGeomMesh(geoms_[i].get(), resources_, type, m->geom_dataid[i]);
  }
  for (int i = 0; i < int(sites_.size()); ++i) {
    const int type = m->site_type[i];
    if (type == kvGEOM_MESH || type == kvGEOM_SDF) continue;
    SetModelGeomMesh(sites_[i].get(), resources_, type, m->site_dataid[i]);
  }
  for (auto& [actuator, pair] : slider_cranks_) {
    pair.first->SetGeomMesh(kvGEOM_CYLINDER, stacks, slices, quads);
    pair.second->SetGeomMesh(kvGEOM_CAPSULE, stacks, slices, quads);
  }
}

void ModelRenderables::UpdateGeomsAndSites(const kvData* data) {
  const kvModel* m = model_;
  for (int i = 0; i < std::min<int>(m->ngeom, int(geoms_.size())); ++i) {
    float position[3], rotation[9];
    ToFloats(data->geom_xpos + 3 * i, 3, position);
    ToFloats(data->geom_xmat + 9 * i, 9, rotation);
    Renderable* renderable = geoms_[i].get();
    renderable->SetPose(position, rotation);
    Refresh(renderable, kvOBJ_GEOM, i, data);
    renderable->set_cast_shadow(m->geom_castshadow[i] != 0);
  }
  for (int i = 0; i < std::min<int>(m->nsite, int(sites_.size())); ++i) {
    double position[3], rotation[9];
    kvu_copy3(position, data->site_xpos + 3 * i);
    std::copy_n(data->site_xmat + 9 * i, 9, rotation);
    const int mesh = m->site_dataid[i];
    if (m->site_type[i] == kvGEOM_MESH && InRange(mesh, m->nmesh)) {
      // A mesh's vertices are stored about its own centre and axes: put them back in place.
      double offset[3], turn[9], turned[9];
      // Uses the site's own rotation, so it has to come before `rotation` is replaced below.
      kvu_mulMatVec3(offset, rotation, m->mesh_pos + 3 * mesh);
      kvu_addTo3(position, offset);
      kvu_quat2Mat(turn, m->mesh_quat + 4 * mesh);
      kvu_mulMatMat(turned, rotation, turn, 3, 3, 3);
      std::copy_n(turned, 9, rotation);
    }
    float fposition[3], frotation[9];
    ToFloats(position, 3, fposition);
    ToFloats(rotation, 9, frotation);
    sites_[i]->SetPose(fposition, frotation);
    Refresh(sites_[i].get(), kvOBJ_SITE, i, data);
  }
}

void ModelRenderables::UpdateFlex(const kvData* data, int flex) {
  const kvModel* m = model_;
  if (m->flex_dim[flex] == 1) {
    UpdateRod(data, flex);
    return;
  }
  std::vector<RenderablePtr>& list = flexes_[flex];
  const std::vector<FlexSegment>& segments = flex_segments_[flex];
  MeshPtr mesh = BuildFlexMeshData(resources_->context, m, data, flex);
  // A mesh without a vertex buffer has nothing to draw and is treated like a refused one.
  if (mesh && !mesh->vertex_buffer()) mesh.reset();
  for (size_t k = 0; k < segments.size() && k < list.size(); ++k) {
    if (mesh && segments[k].index_count > 0) {
      list[k]->SetMesh(mesh.get(), uint32_t(segments[k].first_index),
                       uint32_t(segments[k].index_count));
    }
    Refresh(list[k].get(), kvOBJ_FLEX, flex, data, segments[k].material);
  }
  // A flex the builder refused keeps drawing its last mesh: the renderables still point at it.
  if (mesh) flex_meshes_[flex] = std::move(mesh);
}

// Poses one rod per edge. A box rod needs the frame of an element joining the same two vertices;
// an edge without one is laid between its end points by SetSegmentPose, as capsules are.
void ModelRenderables::UpdateRod(const kvData* data, int flex) {
  const kvModel* m = model_;
  std::vector<RenderablePtr>& list = flexes_[flex];
  const int vertadr = m->flex_vertadr[flex], vertnum = m->flex_vertnum[flex];
  const int elemadr = m->flex_elemadr[flex], dataadr = m->flex_elemdataadr[flex];
  const int edgeadr = m->flex_edgeadr[flex];
  int elemnum = m->flex_elemnum[flex];
  if (!SliceFits(elemadr, elemnum, m->nflexelem) ||
      !SliceFits(dataadr, 2 * int64_t(elemnum), m->nflexelemdata)) {
    // Without readable elements the rods fall back to capsules and no element material.
    elemnum = 0;
  }
  // The rods keep their last pose and material if the vertices cannot be read.
  if (!SliceFits(vertadr, vertnum, m->nflexvert)) return;

  double s[2] = {0, 0};
  bool box = kv_rodBoxSize(m, flex, s) != 0;
  float width = static_cast<float>(m->flex_radius[flex]);
  if (box && elemnum >= 1) {
    // kv_rodBoxEdge writes 9 numbers per element through the raw pointer, so the room must exist
    // first. If it returns 0 the rods become capsules.
    rod_frames_.resize(9 * size_t(elemnum));
    box = kv_rodBoxEdge(m, data, flex, rod_frames_.data(), s) != 0;
    width = static_cast<float>(s[1]);
  } else {
    box = false;
  }
  if (box != flex_is_box_[flex]) {
    for (RenderablePtr& renderable : list) {
      if (box) {
        renderable->SetGeomMesh(kvGEOM_BOX, kRodBoxMesh[0], kRodBoxMesh[1], kRodBoxMesh[2]);
      } else {
        renderable->SetGeomMesh(kvGEOM_CAPSULE, kRodCapsuleMesh[0], kRodCapsuleMesh[1],
                                kRodCapsuleMesh[2]);
      }
    }
    flex_is_box_[flex] = box;
  }

  // An edge and an element can name their two vertices in opposite order.
  auto element_has = [&](int k, int v0, int v1) {
    const int* ids = m->flex_elem + dataadr + 2 * k;
    return (ids[0] == v0 && ids[1] == v1) || (ids[0] == v1 && ids[1] == v0);
  };
  for (int e = 0; e < int(list.size()); ++e) {
    const int v0 = m->flex_edge[2 * (edgeadr + e)], v1 = m->flex_edge[2 * (edgeadr + e) + 1];
    if (!InRange(v0, vertnum) || !InRange(v1, vertnum)) continue;
    float p0[3], p1[3];
    ToFloats(data->flexvert_xpos + 3 * (vertadr + v0), 3, p0);
    ToFloats(data->flexvert_xpos + 3 * (vertadr + v1), 3, p1);
    int found = -1;
    // The element with the edge's own number is tried first, which avoids the scan when edges and
    // elements run in the same order.
    if (e < elemnum && element_has(e, v0, v1)) {
      found = e;
    } else {
      for (int k = 0; k < elemnum && found < 0; ++k) {
        if (element_has(k, v0, v1)) found = k;
      }
    }
    Renderable* renderable = list[e].get();
    if (found >= 0 && box) {
      const float position[3] = {(p0[0] + p1[0]) / 2, (p0[1] + p1[1]) / 2, (p0[2] + p1[2]) / 2};
      float rotation[9];
      ToFloats(rod_frames_.data() + 9 * found, 9, rotation);
      renderable->SetPose(position, rotation);
      // The z size is half the current edge length, so 0.4 between the ends gives 0.2.
      const float d[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
      const float size[3] = {float(s[0]), float(s[1]),
                             std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / 2};
      renderable->SetSize(size);
    } else {
      SetSegmentPose(renderable, p0, p1, width);
    }
    // Taken from the matching element, else from the flex's first element, else none.
    int material = -1;
    if (found >= 0) {
      material = m->flex_elemmatid[elemadr + found];
    } else if (elemnum > 0) {
      material = m->flex_elemmatid[elemadr];
    }
    Refresh(renderable, kvOBJ_FLEX, flex, data, material);
  }
}

void ModelRenderables::UpdateTendon(const kvData* data, int tendon) {
  const kvModel* m = model_;
  // The buffer is shared by all tendons and AppendTendonPath adds to it, so it is emptied here.
  tendon_path_.clear();
  AppendTendonPath(m, data, tendon, &tendon_path_);
  // Points come in pairs, start and end of a segment: 6 points make 3 segments.
  const size_t n = tendon_path_.size() / 2;
  std::vector<RenderablePtr>& list = tendons_[tendon];
  while (list.size() < n) {
    RenderablePtr renderable = Create({true, true, 0});
    renderable->SetGeomMesh(kvGEOM_CAPSULE, m->vis.quality.numstacks, m->vis.quality.numslices,
                            m->vis.quality.numquads);
    // The tendon flag counts too: segments made while tendons are hidden must stay hidden.
    if (Visible(kvOBJ_TENDON, tendon)) Attach(renderable.get());
    list.push_back(std::move(renderable));
  }
  // A path that got shorter drops its surplus segments, each leaving the scene before it is
  // destroyed.
  while (list.size() > n) {
    Remove(list.back().get());
    list.pop_back();
  }

  kvrfMaterial_ material = MakeMaterial(kvOBJ_TENDON, tendon, data);
  // A plain grey tendon turns towards the constraint colour as its limit engages.
  if (m->tendon_matid[tendon] < 0 && IsNeutral(m->tendon_rgba + 4 * tendon)) {
    double x = 0;
    // The limit rows searched start after the first ne + nf rows: with ne = 4, nf = 2 and nl = 3
    // they are rows 6 to 8. The end is also held within nefc and njmax.
    const int64_t first = int64_t(data->ne) + data->nf;
    const int64_t end = std::min<int64_t>(first + data->nl, std::min(data->nefc, m->njmax));
    for (int64_t r = std::max<int64_t>(first, 0); r < end; ++r) {
      if (data->efc_type[r] == kvCNSTR_LIMIT_TENDON && data->efc_id[r] == tendon) {
        // The third of the row's four numbers is the blend weight; with several rows for one
        // tendon the last one counts.
        x = data->efc_KBIP[4 * r + 2];
      }
    }
    for (int c = 0; c < 3; ++c) {
      // x = 0 keeps the tendon's colour and x = 1 gives the full constraint colour; 0.25 mixes
      // them three to one.
      material.color[c] = float((1 - x) * material.color[c] + x * m->vis.rgba.constraint[c]);
    }
  }
  // MakeMaterial gives island ids to geoms and flexes; a tendon's island comes from its constraint
  // row instead, and a tendon without one keeps the default.
  if (options_.flags[kvVIS_ISLAND] && data->nisland != 0) {
    const int row = data->ten_efcadr[tendon];
    if (row >= 0 && row < std::min(data->nefc, m->njmax)) {
      const int island = data->efc_island[row];
      if (island >= 0 && island < std::min(data->nisland, m->nv)) {
        material.island_id = data->island_dofadr[island];
        material.sleep_state = kvSLEEP_AWAKE;
      }
    }
  }
  for (size_t j = 0; j < n; ++j) {
    const TendonPoint& from = tendon_path_[2 * j];
    const TendonPoint& to = tendon_path_[2 * j + 1];
    // The fourth number of a tendon point is the width; the start point's value holds for the
    // whole segment.
    SetSegmentPose(list[j].get(), from.data(), to.data(), from[3]);
    list[j]->SetMaterial(material);
  }
}

void ModelRenderables::UpdateSliderCrank(const kvData* data, int actuator) {
  const kvModel* m = model_;
  const auto found = slider_cranks_.find(actuator);
  if (found == slider_cranks_.end()) {
    kvu_error("Slider/crank not found: %d", actuator);
    return;
  }
  const int crank_site = m->actuator_trnid[2 * actuator];
  const int slider_site = m->actuator_trnid[2 * actuator + 1];
  if (!InRange(crank_site, m->nsite) || !InRange(slider_site, m->nsite)) {
    kvu_error("Invalid slider/crank sites of actuator %d", actuator);
    return;
  }
  float a[3], b[3], z[3];
  ToFloats(data->site_xpos + 3 * crank_site, 3, a);
  ToFloats(data->site_xpos + 3 * slider_site, 3, b);
  const double* xmat = data->site_xmat + 9 * slider_site;
  // The third column of the row-major matrix, which is the slider site's z axis in world
  // coordinates.
  z[0] = float(xmat[2]), z[1] = float(xmat[5]), z[2] = float(xmat[8]);
  const float r = static_cast<float>(m->actuator_cranklength[actuator]);
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  // Looks for the point on the slider axis at distance r from the crank site. With b at the
  // origin, z = (0, 0, 1), a = (3, 0, 10) and r = 5, p starts at 10, reach is 100 + 25 - 109 = 16
  // and p becomes 6; (0, 0, 6) is 5 away from a.
  float p = d[0] * z[0] + d[1] * z[1] + d[2] * z[2];
  const float reach = p * p + r * r - (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // The smaller of the two solutions is used. With a negative reach the crank is too short to meet
  // the axis, and p stays at the foot of the perpendicular.
  if (reach > 0) p -= std::sqrt(reach);
  const float end[3] = {b[0] + p * z[0], b[1] + p * z[1], b[2] + p * z[2]};
  const float width = static_cast<float>(m->stat.meansize * m->vis.scale.slidercrank);

  Renderable* slider = found->second.first.get();
  Renderable* crank = found->second.second.get();
  SetSegmentPose(slider, b, end, width);
  SetSegmentPose(crank, end, a, width / 2);
  kvrfMaterial_ material = MakeMaterial(kvOBJ_ACTUATOR, actuator, data);
  std::copy_n(m->vis.rgba.slidercrank, 4, material.color);
  slider->SetMaterial(material);
  // The slider already has its material, so only the crank shows the broken colour.
  if (reach < 0) std::copy_n(m->vis.rgba.crankbroken, 4, material.color);
  crank->SetMaterial(material);
}

// Attaches or removes the objects affected by one switch. It reads options_ as the old state and
// does not store the change; SetOptions does that right after the call.
void ModelRenderables::SetGroupVisibility(int type, int kind, bool value) {
  const kvModel* m = model_;
  switch (type) {
    case kvOBJ_GEOM:
    case kvOBJ_SITE: {
      const bool geoms = type == kvOBJ_GEOM;
      const kvtByte* groups = geoms ? options_.geomgroup : options_.sitegroup;
      // Moving bodies answer to their group alone, static ones to the group and the static flag. A
      // change of the flag itself therefore leaves `moving` at NONE throughout.
      GroupTransitions moving;
      for (int g = 0; g < kvNGROUP; ++g) {
        moving[g] = Between(groups[g] != 0, kind == g ? value : groups[g] != 0);
      }
      const GroupTransitions still =
          ComputeGroupTransitions(groups, &options_.flags[kvVIS_STATIC], kind, value);
      const auto& list = geoms ? geoms_ : sites_;
      for (int i = 0; i < int(list.size()); ++i) {
        const int group = geoms ? m->geom_group[i] : m->site_group[i];
        if (!InRange(group, kvNGROUP)) continue;
        const int body = geoms ? m->geom_bodyid[i] : m->site_bodyid[i];
        Apply(IsDynamicBody(body) ? moving[group] : still[group], list[i].get());
      }
      return;
    }
    case kvOBJ_FLEX: {
      const GroupTransitions t =
          ComputeGroupTransitions(options_.flexgroup, &options_.flags[kvVIS_FLEXSKIN], kind, value);
      for (int f = 0; f < int(flexes_.size()); ++f) {
        if (!InRange(m->flex_group[f], kvNGROUP)) continue;
        for (RenderablePtr& r : flexes_[f]) Apply(t[m->flex_group[f]], r.get());
      }
      return;
    }
    case kvOBJ_SKIN: {
      const GroupTransitions t =
          ComputeGroupTransitions(options_.skingroup, &options_.flags[kvVIS_SKIN], kind, value);
      for (int k = 0; k < int(skins_.size()); ++k) {
        if (InRange(m->skin_group[k], kvNGROUP)) Apply(t[m->skin_group[k]], skins_[k].get());
      }
      return;
    }
    case kvOBJ_TENDON: {
      const GroupTransitions t =
          ComputeGroupTransitions(options_.tendongroup, &options_.flags[kvVIS_TENDON], kind, value);
      for (int i = 0; i < int(tendons_.size()); ++i) {
        if (!InRange(m->tendon_group[i], kvNGROUP)) continue;
        for (RenderablePtr& r : tendons_[i]) Apply(t[m->tendon_group[i]], r.get());
      }
      return;
    }
    case kvOBJ_ACTUATOR: {
      const GroupTransitions t = ComputeGroupTransitions(
          options_.actuatorgroup, &options_.flags[kvVIS_ACTUATOR], kind, value);
      for (auto& [a, pair] : slider_cranks_) {
        if (!InRange(m->actuator_group[a], kvNGROUP)) continue;
        Apply(t[m->actuator_group[a]], pair.first.get());
        Apply(t[m->actuator_group[a]], pair.second.get());
      }
      return;
    }
    default:
      kvu_error("Unsupported object type: %d", type);
  }
}

void ModelRenderables::SetOptions(const kvvOption& o) {
  const kvModel* m = model_;
  // Each change is applied against the options stored so far, then stored.
  auto flag = [&](int index, std::initializer_list<int> types) {
    if (o.flags[index] == options_.flags[index]) return;
    // options_ still holds the old flag here, which the transition needs; storing it earlier would
    // turn the result into NONE.
    for (int type : types) SetGroupVisibility(type, kFlagKind, o.flags[index] != 0);
    options_.flags[index] = o.flags[index];
  };
  flag(kvVIS_STATIC, {kvOBJ_GEOM, kvOBJ_SITE});
  struct Groups {
    int type;
    kvtByte* stored;
    const kvtByte* given;
  };
  const Groups groups[] = {{kvOBJ_GEOM, options_.geomgroup, o.geomgroup},
                           {kvOBJ_SITE, options_.sitegroup, o.sitegroup},
                           {kvOBJ_SKIN, options_.skingroup, o.skingroup},
                           {kvOBJ_FLEX, options_.flexgroup, o.flexgroup},
                           {kvOBJ_TENDON, options_.tendongroup, o.tendongroup},
                           {kvOBJ_ACTUATOR, options_.actuatorgroup, o.actuatorgroup}};
  for (int g = 0; g < kvNGROUP; ++g) {
    for (const Groups& kind : groups) {
      if (kind.given[g] == kind.stored[g]) continue;
      SetGroupVisibility(kind.type, g, kind.given[g] != 0);
      kind.stored[g] = kind.given[g];
    }
  }
  // When group 2 and this flag are both turned on at once, the group step moves nothing because
  // the flag is still off, and this step then attaches group 2 as well.
  flag(kvVIS_SKIN, {kvOBJ_SKIN});
  flag(kvVIS_FLEXSKIN, {kvOBJ_FLEX});
  flag(kvVIS_TENDON, {kvOBJ_TENDON});
  flag(kvVIS_ACTUATOR, {kvOBJ_ACTUATOR});
  // Swaps meshes without changing visibility, so a hidden geom has the right mesh when it is
  // attached later.
  if (o.flags[kvVIS_CONVEXHULL] != options_.flags[kvVIS_CONVEXHULL]) {
    const bool hulls = o.flags[kvVIS_CONVEXHULL] != 0;
    for (int i = 0; i < int(geoms_.size()); ++i) {
      const int type = m->geom_type[i], id = m->geom_dataid[i];
      if ((type != kvGEOM_MESH && type != kvGEOM_SDF) || id < 0) continue;
      Mesh* mesh = hulls ? resources_->GetConvexHull(id) : resources_->GetMesh(id);
      if (mesh) geoms_[i]->SetMesh(mesh, 0, 0);
    }
  }
  // Stores the remaining options as well, such as the transparency and island flags, which
  // MakeMaterial reads at the next Update.
  options_ = o;
}

}  // namespace kinevo
