/*
 * Keeps the picture of one engine model in step with its simulation data. The constructor builds
 * the shared resources first, as the lights and renderables are given a pointer to them, then sets
 * the clear colour and configures the scene. Each Sync applies a changed sample count, updates the
 * lights, passes options and selection to the renderables before updating them, and ends with the
 * decorations.
 */
#include "studio/scene/model_scene.h"

#include <algorithm>

#include <filament/View.h>

#include "studio/render/filament_compat.h"
#include "studio/render/render_context.h"
#include "studio/render/scene_view.h"

namespace kinevo {

void ModelClearColor(const kvModel* model, float rgba[4]) {
  rgba[0] = rgba[1] = rgba[2] = 0;
  rgba[3] = 1;
  const int id = kv_name2id(model, kvOBJ_NUMERIC, "filament.clear_color");
  // Any count other than four leaves the opaque black set above; alpha is 1 either way.
  if (id < 0 || id >= model->nnumeric || model->numeric_size[id] != 4) return;
  const int64_t adr = model->numeric_adr[id];
  if (adr < 0 || adr + 4 > model->nnumericdata) return;
  for (int k = 0; k < 3; ++k) rgba[k] = static_cast<float>(model->numeric_data[adr + k]);
}

void SelectionOf(const kvvPerturb* perturb, int* type, int* index) {
  *type = kvOBJ_UNKNOWN;
  *index = -1;
  if (!perturb) return;
  // Body 0 is the world and can't be selected, hence `> 0`, while flexes and skins count from 0.
  if (perturb->select > 0) {
    *type = kvOBJ_BODY;
    *index = perturb->select;
  } else if (perturb->flexselect >= 0) {
    *type = kvOBJ_FLEX;
    *index = perturb->flexselect;
  } else if (perturb->skinselect >= 0) {
    *type = kvOBJ_SKIN;
    *index = perturb->skinselect;
  }
}

namespace studio {

ModelScene::ModelScene(RenderContext* context, SceneView* scene, const kvModel* model,
                       LabelCallback label)
    : scene_(scene), label_(std::move(label)) {
  // Remembered here because ConfigureFromModel below applies the initial count; Sync then acts
  // only on a change.
  sample_count_seen_ = model->vis.quality.offsamples;
  resources_ = std::make_unique<ModelResources>(model, context);
  lights_ = std::make_unique<ModelLights>(scene, resources_.get());
  renderables_ = std::make_unique<ModelRenderables>(scene, resources_.get());
  decorations_ = std::make_unique<ModelDecorations>(context, scene, model, kDecorationCapacity);
  RenderContext::ClearOptions clear;
  ModelClearColor(model, clear.color);
  clear.stencil = 0;
  clear.clear = true;
  clear.discard = true;
  context->SetClearOptions(clear);
  scene->ConfigureFromModel(model);
}

// Members go in reverse order: the label callback, decorations, renderables, lights, resources.
ModelScene::~ModelScene() {
  label_ = nullptr;
  decorations_.reset();
  renderables_.reset();
  lights_.reset();
  resources_.reset();
}

void ModelScene::Sync(const kvModel* model, kvData* data, const kvrRect_& viewport,
                      const kvvOption* options, const kvvPerturb* perturb, const kvvCamera& camera,
                      const kvvGeom* extra_geoms, int64_t extra_count) {
  const int samples = model->vis.quality.offsamples;
  if (samples != sample_count_seen_) {
    sample_count_seen_ = samples;
    // The same setting that ConfigureFromModel gives the main view: one sample is "off".
    const uint8_t count = static_cast<uint8_t>(std::clamp(samples, 1, 255));
    // 0 and 1 give 1, 4 gives 4, and 300 is cut to 255 to fit the byte.
    scene_->main_view()->setSampleCount(compat::Widen(samples > 1 ? count : uint8_t(1)));
  }
  lights_->Update(data);
  // Null options leave the renderables with the ones they already have.
  if (options) renderables_->SetOptions(*options);
  int type = 0, index = -1;
  SelectionOf(perturb, &type, &index);
  renderables_->SetSelection(type, index);
  renderables_->Update(data);
  decorations_->Update(data, options, perturb, camera, viewport, label_, extra_geoms, extra_count);
}

}  // namespace studio
}  // namespace kinevo
