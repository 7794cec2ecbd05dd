/*
 * Wraps one Filament light, either a punctual light on an entity or an indirect light made from an
 * image, and passes later changes on to it. The constructor picks the kind once; after that the
 * methods tell the kinds apart by whether indirect_light_ or entity_ is set. params_ holds the
 * values asked for, apart from the pose, and is updated even when there is no Filament object to
 * change. AttachToScene records the scene, which SetPose then uses to put the entity in or take it
 * out.
 */
#include "studio/render/light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <filament/Engine.h>
#include <filament/IndirectLight.h>
#include <filament/LightManager.h>
#include <filament/Scene.h>
#include <filament/Texture.h>
#include <kinevo/kv_log.h>
#include <math/mat3.h>

#include "studio/render/engine_owned.h"
#include "studio/render/filament_compat.h"
#include "studio/render/report.h"
#include "studio/render/scene_placement.h"
#include "studio/render/shadow_map_size.h"
#include "studio/render/texture.h"

namespace kinevo {

using filament::LightManager;

// Softness 0 makes the inner cone equal to the outer one, a hard edge, and 1 shrinks it to
// nothing. An outer angle of 40 degrees with softness 0.25 gives an inner one of 30. The clamp
// keeps the inner cone between 0 and the outer one.
float SpotInnerCone(float outer, float softness) {
  return std::clamp(1.0f - softness, 0.0f, 1.0f) * outer;
}

namespace {

// The type as the caller stored it: a C caller may store any int in the enumeration field, and
// reading a value outside the enumeration through its C++ type is undefined.
int StoredLightType(const kvrfLightParams_& params) {
  static_assert(sizeof(params.type) == sizeof(int));
  int type;
  std::memcpy(&type, &params.type, sizeof(type));
  return type;
}

}  // namespace

// The params are copied, so later setters do not touch the caller's struct. An unsupported type is
// reported and leaves a light with neither entity nor indirect light, on which the setters change
// only the stored values.
Light::Light(filament::Engine* engine, const kvrfLightParams_& params)
    : engine_(engine), params_(params) {
  const int type = StoredLightType(params_);
  switch (type) {
    case kvLIGHT_SPOT:
    case kvLIGHT_DIRECTIONAL:
    case kvLIGHT_POINT:
      BuildPunctual();
      break;
    case kvLIGHT_IMAGE:
      BuildImage();
      break;
    default:
      ReportError("Unsupported light type: %d", type);
      break;
  }
}

void Light::BuildPunctual() {
  // The type can be read directly here because the constructor's switch has already matched it to
  // a known value.
  const LightManager::Type type = params_.type == kvLIGHT_SPOT ? LightManager::Type::SPOT
                                  : params_.type == kvLIGHT_DIRECTIONAL
                                      ? LightManager::Type::DIRECTIONAL
                                      : LightManager::Type::POINT;
  LightManager::Builder builder(compat::Widen(type));
  builder.color({params_.color[0], params_.color[1], params_.color[2]})
      .intensityCandela(params_.intensity)
      .castShadows(compat::Widen(params_.cast_shadow));
  if (params_.type == kvLIGHT_SPOT) {
    // The cutoff is in degrees and Filament wants radians: 45 becomes about 0.785.
    const float outer = static_cast<float>(double(params_.cutoff) * M_PI / 180.0);
    builder.spotLightCone(SpotInnerCone(outer, params_.softness), outer);
  }
  if (params_.type != kvLIGHT_DIRECTIONAL) builder.falloff(params_.range);
  LightManager::ShadowOptions shadows;
  shadows.mapSize = EngineShadowMapSize(params_.shadow_map_size);
  // Cascades split the view range of a directional light's shadow; the other kinds use a single
  // map.
  shadows.shadowCascades = params_.type == kvLIGHT_DIRECTIONAL ? 4 : 1;
  // 1.9.25 has no shadow bulb radius; bulb_radius is kept in the params only.
  builder.shadowOptions(shadows);

  entity_ = OwnedEntity(engine_);
  if (entity_.is_null()) {
    ReportError("Failed to create light entity.");
    return;
  }
  builder.build(*engine_, entity_.get());
  // The builder of 1.9.25 keeps a shadow map to 2048 texels a side, where the light's own setter
  // takes the size asked for (up to the driver's texture limit, checked by the callers).
  LightManager& lights = engine_->getLightManager();
  const LightManager::Instance instance = lights.getInstance(entity_.get());
  if (instance) lights.setShadowOptions(instance, shadows);
}

void Light::BuildImage() {
  filament::IndirectLight::Builder builder;
  const kvrfTexture_* texture = params_.texture;
  // The indirect light refers to the cube map without owning it, so the texture must outlive this
  // light. Without a usable cube map the light is still built, just with no reflections.
  if (texture && texture->engine_texture()) {
    // The engine takes only cube maps as reflections and would stop the process on another.
    if (texture->engine_texture()->getTarget() == filament::Texture::Sampler::SAMPLER_CUBEMAP) {
      builder.reflections(texture->engine_texture());
    } else {
      ReportError("An image light needs a cube map texture.");
    }
  }
  if (texture && texture->has_spherical_harmonics) {
    filament::math::float3 sh[9];
    for (int i = 0; i < 9; ++i) {
      sh[i] = {texture->spherical_harmonics[i][0], texture->spherical_harmonics[i][1],
               texture->spherical_harmonics[i][2]};
    }
    // Three bands hold 1 + 3 + 5 = 9 coefficients, the length of sh.
    builder.irradiance(3, sh);
  }
  builder.intensity(params_.intensity);
  // +90 degrees about x, with cos 90 worked in double precision as the rest of the renderer does.
  const float c = static_cast<float>(std::cos(M_PI / 2));
  // The vectors are columns: the second sends +y to +z and the third sends +z to -y, which stands
  // a y-up environment upright in a z-up scene.
  builder.rotation(filament::math::mat3f{filament::math::float3{1, 0, 0},
                                         filament::math::float3{0, c, 1},
                                         filament::math::float3{0, -1, c}});
  indirect_light_ = OwnedBy(engine_, builder.build(*engine_));
}

// The hook runs while the members are still alive, so it can use the light to detach it. It is
// moved out first because it may call ForgetScene, which would otherwise clear the callable while
// it is running.
Light::~Light() {
  if (hook_) {
    DetachHook hook = std::move(hook_);
    hook_ = nullptr;
    hook(this);
  }
}

// A second call with the same scene does nothing and drops the new hook; another scene is reported
// and the first one stays.
void Light::AttachToScene(filament::Scene* scene, DetachHook hook) {
  if (scene_) {
    if (scene_ != scene) ReportError("Cannot add light to multiple scenes.");
    return;
  }
  if (indirect_light_) {
    // A Filament scene has one indirect light, so this replaces the one set before.
    scene->setIndirectLight(indirect_light_.get());
  } else if (!entity_.is_null() && placed_) {
    scene->addEntity(entity_.get());
  }
  // Recorded even when the entity was held back for a bad pose, so that SetPose can add it once
  // the pose is finite.
  scene_ = scene;
  hook_ = std::move(hook);
}

// Only cuts the link, so the destructor will not call the hook; the entity is not taken out of the
// Filament scene here.
void Light::ForgetScene() {
  scene_ = nullptr;
  hook_ = nullptr;
}

// Switching off sends 0 but leaves params_.intensity alone: a light of 500 goes to 0 and returns
// to 500 when switched on.
void Light::ApplyIntensity() {
  const float intensity = active_ ? params_.intensity : 0.0f;
  if (indirect_light_) {
    indirect_light_->setIntensity(intensity);
    return;
  }
  if (entity_.is_null()) return;
  // 1.9.25 has no light channels: a punctual light is switched off by giving it no intensity.
  LightManager& lights = engine_->getLightManager();
  const LightManager::Instance instance = lights.getInstance(entity_.get());
  if (instance) lights.setIntensityCandela(instance, intensity);
}

void Light::SetActive(bool on) {
  if (on == active_) return;
  active_ = on;
  ApplyIntensity();
}

// A value set while the light is off is stored and reaches Filament at the next SetActive(true).
void Light::SetIntensity(float intensity) {
  if (intensity == params_.intensity) return;
  params_.intensity = intensity;
  ApplyIntensity();
}

// Sends the value even if it is unchanged. An image light gets it whatever active_ says, while a
// punctual light that is off still gets 0.
void Light::SetIntensityAtOnce(float intensity) {
  params_.intensity = intensity;
  if (indirect_light_) {
    indirect_light_->setIntensity(intensity);
    return;
  }
  ApplyIntensity();
}

void Light::SetColor(const float color[3]) {
  if (std::equal(color, color + 3, params_.color)) return;
  std::copy(color, color + 3, params_.color);
  // An image light has no color to set, so the value stays in the params.
  if (indirect_light_ || entity_.is_null()) return;
  LightManager& lights = engine_->getLightManager();
  const LightManager::Instance instance = lights.getInstance(entity_.get());
  if (instance) lights.setColor(instance, {color[0], color[1], color[2]});
}

void Light::SetShadowMapSize(int32_t size) {
  const bool changed = size != params_.shadow_map_size;
  params_.shadow_map_size = size;
  if (!changed || indirect_light_ || entity_.is_null()) return;
  LightManager& lights = engine_->getLightManager();
  const LightManager::Instance instance = lights.getInstance(entity_.get());
  if (!instance) return;
  // Starts from the current options so that the cascade count chosen at build time survives; a
  // fresh struct would reset it.
  LightManager::ShadowOptions shadows = lights.getShadowOptions(instance);
  shadows.mapSize = EngineShadowMapSize(size);
  lights.setShadowOptions(instance, shadows);
}

void Light::SetRange(float range) {
  const bool changed = range != params_.range;
  params_.range = range;
  if (!changed || indirect_light_ || entity_.is_null()) return;
  LightManager& lights = engine_->getLightManager();
  const LightManager::Instance instance = lights.getInstance(entity_.get());
  if (instance) lights.setFalloff(instance, range);
}

// The cone depends on both values, and apply reads them from params_, so each must be stored
// before the call. Going from 40 and 0 to 30 and 0.5 first sets both cones to 30 degrees, then the
// inner one to 15.
void Light::SetSpotCone(float cutoff, float softness) {
  const bool punctual = !indirect_light_ && !entity_.is_null();
  LightManager& lights = engine_->getLightManager();
  const LightManager::Instance instance =
      punctual ? lights.getInstance(entity_.get()) : LightManager::Instance{};
  auto apply = [&] {
    if (!instance) return;
    const float outer = static_cast<float>(double(params_.cutoff) * M_PI / 180.0);
    lights.setSpotLightCone(instance, SpotInnerCone(outer, params_.softness), outer);
  };
  if (cutoff != params_.cutoff) {
    params_.cutoff = cutoff;
    apply();
  }
  if (softness != params_.softness) {
    params_.softness = softness;
    apply();
  }
}

void Light::SetBulbRadius(float radius) {
  params_.bulb_radius = radius;
}

// Stored first, so the params stay right even for a light with no entity.
void Light::SetCastShadow(bool cast) {
  const bool changed = cast != params_.cast_shadow;
  params_.cast_shadow = cast;
  if (!changed || indirect_light_ || entity_.is_null()) return;
  LightManager& lights = engine_->getLightManager();
  const LightManager::Instance instance = lights.getInstance(entity_.get());
  if (instance) lights.setShadowCaster(instance, cast);
}

// The pose is not kept in params_; for an image light, or one without an entity, it is dropped.
void Light::SetPose(const float position[3], const float direction[3]) {
  if (indirect_light_ || entity_.is_null()) return;
  LightManager& lights = engine_->getLightManager();
  const LightManager::Instance instance = lights.getInstance(entity_.get());
  if (!instance) return;
  lights.setPosition(instance, {position[0], position[1], position[2]});
  lights.setDirection(instance, {direction[0], direction[1], direction[2]});
  // Only what the light's kind uses counts: a directional light has no position, a point light
  // no direction.
  const bool placed = (params_.type == kvLIGHT_DIRECTIONAL || AllFinite(position, 3)) &&
                      (params_.type == kvLIGHT_POINT || AllFinite(direction, 3));
  // The scene is touched only when the answer changes, not on each pose update.
  if (placed == placed_) return;
  placed_ = placed;
  PlaceInScene(scene_, entity_.get(), placed);
}

}  // namespace kinevo

// Deleting runs the detach hook, so the light must be destroyed while whatever its hook refers to
// still exists.
void kvrf_destroyLight(kinevo::Light* light) {
  delete light;
}
