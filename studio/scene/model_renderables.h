// The drawable objects of one engine model in one scene: a renderable per geom, site and skin,
// renderables per flex (one per rod edge or per material range of its surface), per tendon (one
// per segment of its path) and a slider and a crank per slider-crank actuator. Each frame they
// follow the simulation data; the visual options decide which of them are in the scene.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <kinevo/kinevo.h>

#include "studio/render/render_types.h"
#include "studio/render/renderable.h"
#include "studio/scene/flex_mesh_data.h"
#include "studio/render/renderer.h"
#include "studio/scene/tendon_path.h"

namespace kinevo {

class ModelResources;
class SceneView;

// What a change of visual options does to the renderables of each group.
enum class GroupTransition : int32_t { NONE = 0, ATTACH = 1, REMOVE = 2 };
using GroupTransitions = std::array<GroupTransition, kvNGROUP>;

// The kind of option change that names no group: the type's visual flag.
constexpr int kFlagKind = kvNGROUP;

// Transitions of the groups when switch `kind` (a group index, or kFlagKind for the flag) takes
// `value`, given the stored group switches and the stored flag (null: the type has none, which
// counts as on). A renderable is shown while its group switch and the flag are both on.
GroupTransitions ComputeGroupTransitions(const kvtByte groups[kvNGROUP], const kvtByte* flag,
                                         int kind, bool value);

// Renderable size of a geom or site of `type` and engine size `size`; false when the type keeps
// the renderable's own size (meshes, height fields and the like).
bool GetGeomSize(int type, const double size[3], float out[3]);

// Gives `renderable` the picture of a model geom or site: a built-in shape at the model's current
// quality, or the resources' mesh or height field `data_id`.
void SetModelGeomMesh(Renderable* renderable, const ModelResources* resources, int type,
                      int data_id);

// Poses `renderable` as a segment of `width` from `from` to `to`: its local +z runs along the
// segment, its size is (width, width, half the length).
void SetSegmentPose(Renderable* renderable, const float from[3], const float to[3], float width);

// The visibility layers a model object's material asks for.
uint8_t LayerMaskOf(const kvrfMaterial_& material);

class ModelRenderables {
 public:
  // `scene` and `resources` are borrowed and must outlive the object; the model is the
  // resources' model and must keep its object counts.
  ModelRenderables(SceneView* scene, ModelResources* resources);
  ~ModelRenderables();
  ModelRenderables(const ModelRenderables&) = delete;
  ModelRenderables& operator=(const ModelRenderables&) = delete;

  // Poses, colours and rebuilds everything for the step data `data`.
  void Update(const kvData* data);
  // Attaches or removes the renderables whose group switch or visual flag changed.
  void SetOptions(const kvvOption& options);
  // Applies the change of switch `kind` (group index or kFlagKind) of object type `type` to
  // `value`; the caller stores the new switch.
  void SetGroupVisibility(int type, int kind, bool value);
  // The renderable of (object type, index, sub index), or null.
  Renderable* GetRenderable(int type, int index, int sub_index) const;
  // The material of one model object; `data` may be null, `material_id` replaces the object's
  // own material.
  kvrfMaterial_ MakeMaterial(int type, int index, const kvData* data,
                             std::optional<int> material_id = std::nullopt) const;

  // The object whose renderables are drawn selected: a body (its geoms and sites), flex or skin;
  // type 0 selects nothing.
  void SetSelection(int type, int index) {
    selected_type_ = type;
    selected_index_ = index;
  }
  int selected_type() const { return selected_type_; }
  int selected_index() const { return selected_index_; }
  const kvvOption& options() const { return options_; }
  std::array<int, 3> quality() const { return {num_stacks_, num_slices_, num_quads_}; }
  // Drawn segments of tendon `tendon` (0 for an index out of range).
  int TendonSegments(int tendon) const;
  bool FlexIsBox(int flex) const;
  const Mesh* FlexMesh(int flex) const;
  const Mesh* SkinMesh(int skin) const;

 private:
  bool Visible(int type, int index) const;
  void Attach(Renderable* renderable);
  void Remove(Renderable* renderable);
  void Apply(GroupTransition transition, Renderable* renderable);
  void Refresh(Renderable* renderable, int type, int index, const kvData* data,
               std::optional<int> material_id = std::nullopt) const;
  RenderablePtr Create(const kvrfRenderableParams_& params) const;
  void UpdateQuality();
  void UpdateGeomsAndSites(const kvData* data);
  void UpdateFlex(const kvData* data, int flex);
  void UpdateRod(const kvData* data, int flex);
  void UpdateTendon(const kvData* data, int tendon);
  void UpdateSliderCrank(const kvData* data, int actuator);
  bool IsDynamicBody(int body) const;

  SceneView* scene_;
  ModelResources* resources_;
  const kvModel* model_;
  kvvOption options_;
  int num_stacks_ = 0;
  int num_slices_ = 0;
  int num_quads_ = 0;
  int selected_type_ = 0;
  int selected_index_ = -1;
  std::vector<RenderablePtr> geoms_;
  std::vector<RenderablePtr> sites_;
  std::vector<RenderablePtr> skins_;
  std::vector<std::vector<RenderablePtr>> flexes_;
  std::vector<std::vector<FlexSegment>> flex_segments_;
  std::vector<bool> flex_is_box_;
  std::vector<std::vector<RenderablePtr>> tendons_;
  std::unordered_map<int, std::pair<RenderablePtr, RenderablePtr>> slider_cranks_;
  std::vector<MeshPtr> flex_meshes_;
  std::vector<MeshPtr> skin_meshes_;
  std::vector<TendonPoint> tendon_path_;
  std::vector<double> rod_frames_;  // 9 per element of the rod being drawn
};

}  // namespace kinevo
