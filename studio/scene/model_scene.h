// One engine model as the content of one scene: its resources, lights, renderables and
// decorations, driven in a fixed order every frame, the render context's clear colour taken
// from the model and the scene configured by the model's render settings.
#pragma once

#include <cstdint>
#include <memory>

#include <kinevo/kinevo.h>

#include "studio/render/render_types.h"
#include "studio/scene/model_decorations.h"
#include "studio/scene/model_lights.h"
#include "studio/scene/model_renderables.h"
#include "studio/scene/model_resources.h"

namespace kinevo {

class RenderContext;
class SceneView;

// The clear colour of a model: its "filament.clear_color" numeric when it has exactly four
// values (the fourth ignored), else opaque black.
void ModelClearColor(const kvModel* model, float rgba[4]);

// The selection that a perturbation asks for, as (object type, index): a body other than the
// world, else a flex, else a skin, else nothing (0, -1).
void SelectionOf(const kvvPerturb* perturb, int* type, int* index);

namespace studio {

class ModelScene {
 public:
  static constexpr int kDecorationCapacity = 2000;

  // `context`, `scene` and `model` are borrowed and must outlive the object.
  ModelScene(RenderContext* context, SceneView* scene, const kvModel* model, LabelCallback label);
  ~ModelScene();
  ModelScene(const ModelScene&) = delete;
  ModelScene& operator=(const ModelScene&) = delete;

  // The per-frame update; `options` and `perturb` may be null.
  void Sync(const kvModel* model, kvData* data, const kvrRect_& viewport, const kvvOption* options,
            const kvvPerturb* perturb, const kvvCamera& camera, const kvvGeom* extra_geoms,
            int64_t extra_count);

  float headlight_intensity() const { return lights_->head_light_intensity_in_effect(); }
  ModelResources* resources() const { return resources_.get(); }
  ModelLights* lights() const { return lights_.get(); }
  ModelRenderables* renderables() const { return renderables_.get(); }
  ModelDecorations* decorations() const { return decorations_.get(); }
  int32_t sample_count_seen() const { return sample_count_seen_; }

 private:
  SceneView* scene_;
  std::unique_ptr<ModelResources> resources_;
  std::unique_ptr<ModelLights> lights_;
  std::unique_ptr<ModelRenderables> renderables_;
  std::unique_ptr<ModelDecorations> decorations_;
  LabelCallback label_;
  int32_t sample_count_seen_ = -1;
};

}  // namespace studio
}  // namespace kinevo
