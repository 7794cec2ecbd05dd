// A drawable scene: one engine scene with its cameras and views, the lights and renderables
// attached to it, a headlight, a haze renderable, an optional skybox, its planar reflections and
// its selection outline. The render context prepares each scene once per frame and then draws
// each of its requests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include <utils/Entity.h>

#include "studio/render/engine_owned.h"

#include "studio/render/options/scene_model_config.h"
#include "studio/render/render_types.h"

namespace filament {
class Camera;
class ColorGrading;
class Renderer;
class Scene;
class Skybox;
class View;
}  // namespace filament

namespace kinevo {

class Light;
class MaterialInstanceCache;
class OutlinePass;
class PlanarReflections;
class Renderable;
class ResourceLibrary;

class SceneView {
 public:
  SceneView(ResourceLibrary* library, MaterialInstanceCache* cache);
  virtual ~SceneView();
  SceneView(const SceneView&) = delete;
  SceneView& operator=(const SceneView&) = delete;

  // Attaches a member once; a member may be destroyed before or after the scene.
  void AddToScene(Light* light);
  void AddToScene(Renderable* renderable);
  void RemoveFromScene(Light* light);
  void RemoveFromScene(Renderable* renderable);
  // Replaces the skybox; null removes it. The texture must be a cube map and outlive the skybox.
  void SetSkybox(kvrfTexture_* texture);

  // Called once per frame with every request of this scene, in input order.
  virtual void PrepareToRender(std::span<const kvrfRenderRequest_* const> requests);
  // Draws one request into the frame the renderer has open.
  virtual void Render(filament::Renderer* renderer, const kvrfRenderRequest_& request);
  // Applies a model's visual and "filament." settings: multisampling, haze, colour grading,
  // ambient occlusion, shadows, fog, bloom, vignette and the cache's base-colour type.
  void ConfigureFromModel(const kvModel* model);

  filament::Scene* engine_scene() const { return scene_.get(); }
  filament::View* main_view() const { return main_view_.get(); }
  filament::View* plain_view() const { return plain_view_.get(); }
  filament::View* reflection_view() const { return reflection_view_.get(); }
  filament::Camera* main_camera() const { return main_camera_.get(); }
  Light* headlight() const { return headlight_.get(); }
  Renderable* haze() const { return haze_.get(); }
  filament::Skybox* skybox() const { return skybox_.get(); }
  const std::unordered_set<Light*>& lights() const { return lights_; }
  const std::unordered_set<Renderable*>& renderables() const { return renderables_; }
  uint64_t outline_key() const { return outline_key_; }
  // The outline pass of the frame's first request size (null until something is selected).
  OutlinePass* outline_pass() const { return outlines_.empty() ? nullptr : outlines_[0].get(); }
  size_t outline_pass_count() const { return outlines_.size(); }
  PlanarReflections* planar_reflections() const { return reflections_.get(); }
  filament::ColorGrading* color_grading() const { return color_grading_.get(); }
  const SceneColorGrading& color_grading_state() const { return color_grading_state_; }
  const std::array<int32_t, 3>& haze_resolution() const { return haze_resolution_; }
  // The shadow filtering given to the main view (1.9.25's view has no getter).
  SceneShadowType shadow_type() const { return shadow_type_; }
  float focus_distance = 0;

 private:
  void DetachLight(Light* light);
  // Takes a member light out of the engine scene and makes it forget the scene.
  void ReleaseLight(Light* light);
  void ApplyCamera(const kvrfRenderRequest_& request, filament::View* view);
  void ApplyHeadlight(const kvrfRenderRequest_& request);
  void RenderReflections(filament::Renderer* renderer, const kvrfRenderRequest_& request);

  ResourceLibrary* library_;
  MaterialInstanceCache* cache_;
  SceneColorGrading color_grading_state_ = InitialSceneColorGrading();
  std::array<int32_t, 3> haze_resolution_ = {16, 28, 4};
  SceneShadowType shadow_type_ = SceneShadowType::PCF;
  std::unordered_set<Light*> lights_;
  std::unordered_set<Renderable*> renderables_;
  uint64_t outline_key_ = 0;
  // Owners, released in reverse order of declaration once the destructor has detached the
  // members: the outline passes first, the planar reflections last.
  std::unique_ptr<PlanarReflections> reflections_;
  EnginePtr<filament::View> main_view_;
  EnginePtr<filament::View> plain_view_;
  EnginePtr<filament::Scene> scene_;
  EnginePtr<filament::ColorGrading> color_grading_;
  OwnedCamera main_camera_;
  EnginePtr<filament::View> reflection_view_;
  OwnedCamera reflection_camera_;
  std::unique_ptr<Renderable> haze_;
  std::unique_ptr<Light> headlight_;
  EnginePtr<filament::Skybox> skybox_;
  // One outline pass per viewport size that the frame's requests draw outlines at, in request
  // order: each is built once for its size, before the frame begins.
  std::vector<std::unique_ptr<OutlinePass>> outlines_;
};

}  // namespace kinevo
