// One light source of a scene: a spot, directional or point light component on an entity of its
// own, or an image light made as an indirect light from an environment texture.
#pragma once

#include <functional>

#include <utils/Entity.h>

#include "studio/render/engine_ptr.h"
#include "studio/render/owned_entity.h"
#include "studio/render/render_types.h"
#include "studio/render/renderer.h"

namespace filament {
class Engine;
class IndirectLight;
class Scene;
}  // namespace filament

namespace kinevo {

class Light {
 public:
  // Undoes an attachment; given by the scene view that attached the light.
  using DetachHook = std::function<void(Light*)>;

  Light(filament::Engine* engine, const kvrfLightParams_& params);
  // Runs the detach hook first: the light leaves its scene before it is released.
  ~Light();
  Light(const Light&) = delete;
  Light& operator=(const Light&) = delete;

  // Puts the light into `scene`; a light already in another scene is reported and stays there.
  void AttachToScene(filament::Scene* scene, DetachHook hook);
  void SetActive(bool on);
  // A punctual light whose position or direction, as its kind uses them, is not finite lights
  // nothing: it stays out of the engine scene until a finite pose (scene_placement.h).
  void SetPose(const float position[3], const float direction[3]);
  // Stores a new intensity; it reaches the engine only while the light is on, so switching a
  // light off cannot be undone by a later intensity change.
  void SetIntensity(float intensity);
  // The application's intensity setter: a punctual light as SetIntensity; an image light's
  // indirect light takes the intensity at once, whether the light is switched on or off (it stays
  // switched off: SetActive(true) is what gives it its stored intensity again).
  void SetIntensityAtOnce(float intensity);
  // Changes the colour of a punctual light; the engine is touched only when it differs.
  void SetColor(const float color[3]);
  // Settings of a punctual light that follow a model each step: the stored value is replaced,
  // and the engine light is touched only when the value differs (never for an image light). The
  // engine's map takes its side from EngineShadowMapSize (shadow_map_size.h), as at creation.
  void SetShadowMapSize(int32_t size);
  void SetRange(float range);
  // Outer angle `cutoff` in degrees; the inner cone is (1 - softness) of it.
  void SetSpotCone(float cutoff, float softness);
  // 1.9.25 has no shadow bulb radius: the value is kept only.
  void SetBulbRadius(float radius);
  void SetCastShadow(bool cast);
  // Forgets the scene and the hook; called by the scene view once it has detached the light.
  void ForgetScene();

  bool is_image() const { return params_.type == kvLIGHT_IMAGE; }
  filament::Scene* scene() const { return scene_; }
  filament::IndirectLight* indirect_light() const { return indirect_light_.get(); }
  utils::Entity entity() const { return entity_.get(); }
  const kvrfLightParams_& params() const { return params_; }
  // The parameter copy, for setters that apply a change to the engine light themselves.
  kvrfLightParams_& mutable_params() { return params_; }
  filament::Engine* engine() const { return engine_; }
  bool active() const { return active_; }

 private:
  void BuildPunctual();
  void BuildImage();
  void ApplyIntensity();

  filament::Engine* engine_;
  // One or the other: an image light, or the entity of a punctual light's component.
  EnginePtr<filament::IndirectLight> indirect_light_;
  OwnedEntity entity_;
  filament::Scene* scene_ = nullptr;
  DetachHook hook_;
  kvrfLightParams_ params_;
  bool active_ = true;
  bool placed_ = true;  // position and direction finite (see SetPose)
};

// Inner cone angle of a spot light: (1 - softness) of the outer angle, kept within 0 and the
// outer angle so that a softness outside 0 to 1 still gives a valid cone.
float SpotInnerCone(float outer, float softness);

}  // namespace kinevo
