/*
 * Creates one renderer light per model light, adds it to the scene and, on each Update with step
 * data, copies pose, colour and switches to it. The constructor reads the custom numerics first,
 * because the lights are built with the resulting shadow size, and sums the intensities while
 * building. A zero sum selects the fallback path: an environment image is loaded and one scene
 * intensity is shared among the lights. Update makes the same zero-sum test and reuses the share
 * stored at construction. Each light leaves the scene before it is freed.
 */
#include "studio/scene/model_lights.h"

#include <algorithm>
#include <optional>
#include <string>

#include "studio/render/render_context.h"
#include "studio/render/scene_view.h"
#include "studio/render/shadow_map_size.h"
#include "studio/scene/model_resources.h"

namespace kinevo {

namespace {

constexpr const char* kEnvironmentResource = "filament:ibl.ktx";
constexpr const char* kShadowMapSizeKey = "filament.shadows.map_size";

// The first value of custom numeric `name`, when the element exists and has a value.
bool FirstNumeric(const kvModel* m, const char* name, double* value) {
  const int id = kv_name2id(m, kvOBJ_NUMERIC, name);
  if (id < 0 || id >= m->nnumeric) return false;
  const int64_t adr = m->numeric_adr[id];
  // An element of size 0 has no value of its own, so its address is not read. On false, `value` is
  // left as it was.
  if (m->numeric_size[id] < 1 || adr < 0 || adr >= m->nnumericdata) return false;
  *value = m->numeric_data[adr];
  return true;
}

int32_t CappedShadowSize(int quality) {
  return std::min(quality, 2048);
}

kvrfLightParams_ ImageParams(kvrfTexture_* texture, float intensity) {
  kvrfLightParams_ params{};
  params.type = kvLIGHT_IMAGE;
  params.texture = texture;
  params.intensity = intensity;
  params.cast_shadow = true;
  params.range = 10;
  params.cutoff = 180;
  params.softness = 0;
  params.shadow_map_size = 2048;
  params.bulb_radius = 0;
  return params;
}

}  // namespace

void CloseResourceBuffer(void* resource) {
  kvu_closeResource(static_cast<kvResource*>(resource));
}

// With share 40000 and colour (0.5, 0.25, 0) the intensity becomes 20000 and the colour (1, 0.5,
// 0), so their product is unchanged. An image light or a black colour keeps its colour and takes
// the whole share; for black this also avoids a division by zero.
void ApplyFallbackColor(float share, bool image, float color[3], float* intensity) {
  *intensity = share;
  const float m = std::max({color[0], color[1], color[2]});
  if (m > 0 && !image) {
    *intensity = share * m;
    for (int k = 0; k < 3; ++k) color[k] /= m;
  }
}

ModelLights::ModelLights(SceneView* scene, ModelResources* resources)
    : scene_(scene), resources_(resources) {
  const kvModel* m = resources_->model;
  filament::Engine* engine = resources_->context->engine();
  // Remembered so that the first Update does not take the current quality for a change and
  // overwrite a size that came from the custom setting.
  shadow_quality_seen_ = m->vis.quality.shadowsize;

  double value = 0;
  if (FirstNumeric(m, "filament.fallback.head_light_intensity", &value)) {
    head_light_intensity_ = static_cast<float>(value);
  }
  if (FirstNumeric(m, "filament.fallback.scene_light_intensity", &value)) {
    scene_light_intensity_ = static_cast<float>(value);
  }
  if (FirstNumeric(m, "filament.fallback.environment_light_intensity", &value)) {
    environment_light_intensity_ = static_cast<float>(value);
  }
  std::optional<int32_t> setting;
  if (FirstNumeric(m, kShadowMapSizeKey, &value)) {
    setting = ShadowMapSizeOfSetting(kShadowMapSizeKey, value);
  }
  // The custom setting wins over the model's quality until that quality changes; Update then
  // switches to the capped quality.
  shadow_map_size_ = setting ? *setting : CappedShadowSize(m->vis.quality.shadowsize);

  float sum = 0;
  bool has_directional = false, has_image = false;
  lights_.reserve(m->nlight);
  for (int i = 0; i < m->nlight; ++i) {
    sum += m->light_intensity[i];
    kvrfLightParams_ params{};
    if (m->light_type[i] == kvLIGHT_IMAGE) {
      const int tex = m->light_texid[i];
      kvrfTexture_* texture = tex >= 0 && tex < int(resources_->textures.size())
                                  ? resources_->textures[tex].get()
                                  : nullptr;
      params = ImageParams(texture, m->light_intensity[i]);
      has_image = true;
    } else {
      params.type = static_cast<kvtLightType>(m->light_type[i]);
      std::copy(m->light_diffuse + 3 * i, m->light_diffuse + 3 * i + 3, params.color);
      params.intensity = m->light_intensity[i];
      params.cast_shadow = m->light_castshadow[i] != 0;
      params.range = m->light_range[i];
      params.bulb_radius = m->light_bulbradius[i];
      params.shadow_map_size = shadow_map_size_;
      const bool spot = m->light_type[i] == kvLIGHT_SPOT;
      params.cutoff = spot ? m->light_cutoff[i] : 180;
      params.softness = spot ? m->light_exponent[i] : 0;
      has_directional |= m->light_type[i] == kvLIGHT_DIRECTIONAL;
    }
    // Pushed in model order for every light type, because GetLight and Update use the same index
    // for lights_ and the model arrays.
    lights_.emplace_back(new Light(engine, params));
    Add(lights_.back().get());
  }

  // A model without a directional light still gets one, at intensity 0 and without shadows,
  // reachable through fallback_directional_light().
  if (!has_directional) {
    kvrfLightParams_ params = ImageParams(nullptr, 0);
    params.type = kvLIGHT_DIRECTIONAL;
    params.cast_shadow = false;
    fallback_directional_.reset(new Light(engine, params));
    Add(fallback_directional_.get());
  }
  if (!has_image && sum > 0) {
    environment_light_.reset(new Light(engine, ImageParams(nullptr, 10)));
    Add(environment_light_.get());
  }

  // Also true for a model with no lights, hence the empty test before the division. With the
  // default 80000 and four lights each share is 20000.
  if (sum == 0) {
    LoadEnvironment();
    head_light_in_effect_ = head_light_intensity_;
    if (!lights_.empty()) {
      per_light_intensity_ = scene_light_intensity_ / float(lights_.size());
      for (int i = 0; i < int(lights_.size()); ++i) {
        float color[3] = {m->light_diffuse[3 * i], m->light_diffuse[3 * i + 1],
                          m->light_diffuse[3 * i + 2]};
        float intensity = 0;
        ApplyFallbackColor(per_light_intensity_, lights_[i]->is_image(), color, &intensity);
        SetColorAndIntensity(lights_[i].get(), color, intensity);
      }
    }
  }

  kvrfTexture_* skybox = nullptr;
  for (int t = 0; t < m->ntex; ++t) {
    if (m->tex_type[t] == kvTEXTURE_SKYBOX) {
      skybox = resources_->GetTexture(t);
      break;
    }
  }
  scene_->SetSkybox(skybox);
}

// Reads the environment asset and adds its image light. A failure is reported after closing
// what was opened; when the report returns, construction goes on without the environment light.
void ModelLights::LoadEnvironment() {
  kvResource* resource = kvu_openResource("", kEnvironmentResource, nullptr, nullptr, 0);
  if (!resource) {
    kvu_error("Failed to open resource: %s", kEnvironmentResource);
    return;
  }
  const void* bytes = nullptr;
  // The bytes must stay readable until the upload has consumed them, so on success the resource is
  // not closed here.
  const int size = kvu_readResource(resource, &bytes);
  if (!bytes || size <= 0) {
    kvu_closeResource(resource);
    kvu_error("Failed to read resource: %s", kEnvironmentResource);
    return;
  }
  const kvrfTextureConfig_ config{1, 1, PIXEL_FORMAT_KTX, kvCOLORSPACE_AUTO, kvTEXTURE_CUBE};
  // Until Upload is called the resource still belongs to this function, so a throwing constructor
  // must not skip the close.
  try {
    environment_texture_.reset(new kvrfTexture_(resources_->context->engine(), config, 0));
  } catch (...) {
    kvu_closeResource(resource);
    throw;
  }
  // The upload owns the resource from here on and closes it once the engine is done.
  environment_texture_->Upload(
      kvrfTextureData_{bytes, uint64_t(size), &CloseResourceBuffer, resource});
  if (environment_light_) Remove(environment_light_);
  environment_light_.reset(
      new Light(resources_->context->engine(),
                ImageParams(environment_texture_.get(), environment_light_intensity_)));
  Add(environment_light_.get());
}

// Lights go before environment_texture_ because the environment light was built with a pointer to
// that texture. Remove leaves null pointers in lights_, which clear() then drops.
ModelLights::~ModelLights() {
  for (LightPtr& light : lights_) Remove(light);
  lights_.clear();
  Remove(environment_light_);
  Remove(fallback_directional_);
  environment_texture_.reset();
}

void ModelLights::Add(Light* light) {
  scene_->AddToScene(light);
}

// Accepts a null pointer and a light that has already left the scene, so it can be called for
// fallbacks that were not created.
void ModelLights::Remove(LightPtr& light) {
  if (!light) return;
  if (scene_->lights().count(light.get())) scene_->RemoveFromScene(light.get());
  light.reset();
}

Light* ModelLights::GetLight(int index) const {
  return index >= 0 && index < int(lights_.size()) ? lights_[index].get() : nullptr;
}

void ModelLights::SetColorAndIntensity(Light* light, const float color[3], float intensity) {
  light->SetColor(color);
  light->SetIntensity(intensity);
}

void ModelLights::Update(const kvData* data) {
  const kvModel* m = resources_->model;
  // Handled before the test for `data`, so a call without step data still applies a new shadow
  // quality.
  if (m->vis.quality.shadowsize != shadow_quality_seen_) {
    shadow_quality_seen_ = m->vis.quality.shadowsize;
    shadow_map_size_ = CappedShadowSize(shadow_quality_seen_);
    for (LightPtr& light : lights_) light->SetShadowMapSize(shadow_map_size_);
  }
  if (!data || lights_.empty()) return;
  float sum = 0;
  // Summed afresh on each call, so intensities edited in the model switch the fallback colour rule
  // on or off.
  for (int i = 0; i < int(lights_.size()); ++i) sum += m->light_intensity[i];
  for (int i = 0; i < int(lights_.size()); ++i) {
    Light* light = lights_[i].get();
    float position[3], direction[3];
    for (int k = 0; k < 3; ++k) {
      position[k] = static_cast<float>(data->light_xpos[3 * i + k]);
      direction[k] = static_cast<float>(data->light_xdir[3 * i + k]);
    }
    light->SetPose(position, direction);
    light->SetActive(m->light_active[i] != 0);
    // Starts from the model's colour each time; reusing the scaled colour would lose the scale,
    // since its brightest component is already 1.
    float color[3] = {m->light_diffuse[3 * i], m->light_diffuse[3 * i + 1],
                      m->light_diffuse[3 * i + 2]};
    float intensity = m->light_intensity[i];
    if (sum == 0) ApplyFallbackColor(per_light_intensity_, light->is_image(), color, &intensity);
    SetColorAndIntensity(light, color, intensity);
    light->SetRange(m->light_range[i]);
    light->SetSpotCone(m->light_cutoff[i], m->light_exponent[i]);
    light->SetBulbRadius(m->light_bulbradius[i]);
    light->SetCastShadow(m->light_castshadow[i] != 0);
  }
}

}  // namespace kinevo
