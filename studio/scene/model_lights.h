// The lights of an engine model in one scene: a renderer light per model light, plus fallbacks
// for models whose lights carry no intensity (a directional light, an environment image light
// from "filament:ibl.ktx", a share of a scene intensity per light and a head-light intensity).
// Also gives the scene the model's skybox. Each step the lights follow the simulation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <kinevo/kinevo.h>

#include "studio/render/light.h"
#include "studio/render/renderer.h"
#include "studio/render/texture.h"

namespace kinevo {

class ModelResources;
class SceneView;

// Release callback of the environment texture's upload: closes the resource (a kvResource*).
void CloseResourceBuffer(void* resource);

// The fallback colour rule: the brightest component of a punctual light's colour becomes 1 and
// the intensity takes its scale.
void ApplyFallbackColor(float share, bool image, float color[3], float* intensity);

class ModelLights {
 public:
  // `scene` and `resources` are borrowed and must outlive the object.
  ModelLights(SceneView* scene, ModelResources* resources);
  ~ModelLights();
  ModelLights(const ModelLights&) = delete;
  ModelLights& operator=(const ModelLights&) = delete;

  // Follows the shadow quality; with `data`, the light poses, switches and settings.
  void Update(const kvData* data);

  // The light of model light `index`, or null.
  Light* GetLight(int index) const;
  const std::vector<LightPtr>& lights() const { return lights_; }
  Light* environment_light() const { return environment_light_.get(); }
  Light* fallback_directional_light() const { return fallback_directional_.get(); }
  kvrfTexture_* environment_texture() const { return environment_texture_.get(); }
  float head_light_intensity_in_effect() const { return head_light_in_effect_; }
  float per_light_intensity() const { return per_light_intensity_; }
  int32_t shadow_map_size() const { return shadow_map_size_; }

 private:
  void Add(Light* light);
  void Remove(LightPtr& light);
  void LoadEnvironment();
  void SetColorAndIntensity(Light* light, const float color[3], float intensity);

  SceneView* scene_;
  ModelResources* resources_;
  LightPtr environment_light_;
  LightPtr fallback_directional_;
  TexturePtr environment_texture_;
  std::vector<LightPtr> lights_;
  int32_t shadow_quality_seen_ = 0;
  int32_t shadow_map_size_ = 0;
  float head_light_intensity_ = 40000;
  float head_light_in_effect_ = 0;
  float scene_light_intensity_ = 80000;
  float per_light_intensity_ = 0;
  float environment_light_intensity_ = 5000;
};

}  // namespace kinevo
