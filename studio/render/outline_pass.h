// The selection outline of a scene: the scene's depth and its selected objects are drawn into
// offscreen targets, five jump-flood passes spread the selection, and a composite pass draws the
// outline over the request's image. Everything is built once per viewport size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "studio/render/engine_owned.h"
#include "studio/render/owned_entity.h"
#include "studio/render/scene_layers.h"

namespace filament {
class Camera;
class Engine;
class MaterialInstance;
class Renderer;
class RenderTarget;
class Scene;
class View;
}  // namespace filament

namespace kinevo {

class RenderTarget;
class ResourceLibrary;

class OutlinePass {
 public:
  static constexpr int kViews = 8;

  explicit OutlinePass(ResourceLibrary* library);
  ~OutlinePass();  // the passes go before the targets they draw into
  OutlinePass(const OutlinePass&) = delete;
  OutlinePass& operator=(const OutlinePass&) = delete;

  // Builds the passes for a viewport size ahead of a frame. Filament 1.9.25 hands material
  // parameters to the driver only when a frame begins, so passes built inside a frame draw
  // nothing until the next one.
  void Prepare(int32_t width, int32_t height);

  // Draws the outline of the selected renderables of `view`'s scene (the selected layer) over
  // `target`, or over the window when it is null. The selected renderables must be bound to the
  // flattening material already.
  void Render(filament::Renderer* renderer, filament::View* view, filament::RenderTarget* target);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // How often the passes were built; they are rebuilt only when the viewport size changes.
  int builds() const { return builds_; }
  filament::View* view(int i) const { return built_ ? built_->passes[i].view.get() : nullptr; }
  filament::MaterialInstance* instance(int i) const {
    return built_ ? built_->passes[i].instance.get() : nullptr;
  }
  // T0 (scene depth), T1 (selection), T2 and T3 (jump flood; T2 holds the result).
  RenderTarget* target(int i) const { return targets_[i].get(); }

 private:
  // One view and, for the fullscreen passes, what it shows, in build order: the view is
  // released before its scene, the renderable before its material instance.
  struct Pass {
    EnginePtr<filament::MaterialInstance> instance;
    OwnedEntity renderable;
    EnginePtr<filament::Scene> scene;
    EnginePtr<filament::View> view;
  };
  // What one build for a viewport size holds; the camera outlives the views that use it.
  struct Passes {
    explicit Passes(filament::Engine* engine) : camera(engine) {}
    OwnedCamera camera;
    std::array<Pass, kViews> passes;
  };

  // Releases and rebuilds when the size differs; returns whether it rebuilt.
  bool Resize(int32_t width, int32_t height);
  void Build();
  void CreatePass(Pass& pass, int material_type);
  void Release();

  ResourceLibrary* library_;
  filament::Engine* engine_;
  uint8_t selection_layer_ = kSelectedLayer;
  uint8_t scene_layer_ = kSceneLayer;
  float color_[4] = {0.9f, 0.9f, 0.2f, 0.7f};
  float width_px_ = 3.5f;
  float dim_ = 0.25f;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int builds_ = 0;
  bool committed_ = false;  // the parameters reached the driver (a frame began since the build)
  // The targets are kept across builds (resized); the passes that draw into them are not.
  std::array<std::unique_ptr<RenderTarget>, 4> targets_;
  std::optional<Passes> built_;
};

}  // namespace kinevo
