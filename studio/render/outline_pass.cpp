/*
 * Draws an outline around the objects of one layer over a finished image. Two passes render the
 * caller's scene, filtered by layer, into offscreen targets; five jump-flood passes spread the
 * selection image outward; a last pass combines the result with both depth images and draws into
 * the caller's target. Build creates everything for one size, and Resize discards and rebuilds it
 * when the size changes. Prepare has to run before the frame begins, because Render draws nothing
 * until the parameters of the current build count as committed.
 */
#include "studio/render/outline_pass.h"

#include <filament/Camera.h>
#include <filament/Engine.h>
#include <filament/IndexBuffer.h>
#include <filament/Material.h>
#include <filament/MaterialInstance.h>
#include <filament/RenderTarget.h>
#include <filament/RenderableManager.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/TextureSampler.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <kinevo/kv_log.h>

#include "studio/render/filament_compat.h"
#include "studio/render/render_target.h"
#include "studio/render/report.h"
#include "studio/render/resource_library.h"
#include "studio/render/texture.h"

namespace kinevo {

namespace {

constexpr int kCompositeType = 22;
constexpr int kJumpFloodType = 24;
// Jump-flood steps of passes 2 to 6, ping-ponging between T2 and T3.
constexpr float kSteps[5] = {16, 8, 4, 2, 1};

// Gives null when the target lacks that attachment. The target itself must exist, which Build
// ensures by filling targets_ first.
const filament::Texture* Attachment(const std::unique_ptr<RenderTarget>& target, bool depth) {
  const kvrfTexture_* texture = depth ? target->depth_texture() : target->color_texture();
  return texture ? texture->engine_texture() : nullptr;
}

// Every view has a camera (the outline's, or the given view's); a pass whose material did not
// load has no scene and is skipped.
void Draw(filament::Renderer* renderer, filament::View* view) {
  if (view->getScene()) renderer->render(view);
}

}  // namespace

// The library must not be null, as its engine is read at once. Passes and targets are not built
// until Resize gets a positive size.
OutlinePass::OutlinePass(ResourceLibrary* library)
    : library_(library), engine_(library->engine()) {}

OutlinePass::~OutlinePass() = default;

void OutlinePass::Release() {
  // The passes go first because their views and material instances refer to the targets' engine
  // objects, which the loop then resizes to nothing. The RenderTarget objects stay for Build to
  // reuse.
  built_.reset();
  for (auto& target : targets_) {
    if (target) target->Resize(0, 0);
  }
  // A zero size makes Render return early and the next positive Resize build again.
  width_ = height_ = 0;
}

// Needs pass.view to exist already. On either early return the pass keeps its view but has no
// instance or scene; Build tests the instance and Draw tests the scene.
void OutlinePass::CreatePass(Pass& pass, int material_type) {
  if (material_type < 0 || material_type >= ResourceLibrary::kMaterialCount) {
    ReportError("Invalid material type: %d", material_type);
    return;
  }
  const filament::Material* material = library_->material(material_type);
  if (!material) return;  // its package failed to load, which was reported then
  pass.instance = OwnedBy(engine_, compat::InstanceOf(material));
  pass.renderable = OwnedEntity(engine_);
  filament::IndexBuffer* indices = library_->fullscreen_indices();
  // No bounding box is given, which Filament accepts only with culling and shadows turned off.
  filament::RenderableManager::Builder(1)
      .geometry(0, filament::RenderableManager::PrimitiveType::TRIANGLES,
                library_->fullscreen_vertices(), indices, 0, indices->getIndexCount())
      .material(0, pass.instance.get())
      .culling(false)
      .castShadows(false)
      .receiveShadows(false)
      .build(*engine_, pass.renderable.get());
  pass.scene = OwnedBy(engine_, engine_->createScene());
  pass.scene->addEntity(pass.renderable.get());
  pass.view->setScene(pass.scene.get());
}

// Expects width_ and height_ to be positive, as Resize sets them just before the call.
void OutlinePass::Build() {
  ++builds_;
  const kvrfRenderTargetConfig_ config{width_, height_, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F};
  for (auto& target : targets_) {
    if (!target) {
      target = std::make_unique<RenderTarget>(engine_, config);
    } else {
      target->Resize(width_, height_);
    }
  }
  Passes& built = built_.emplace(engine_);
  filament::Camera* camera = built.camera.get();
  // This fixed camera serves the full-screen passes; Render replaces it in passes 0 and 1 with the
  // caller's camera.
  camera->setProjection(filament::Camera::Projection::ORTHO, -1, 1, -1, 1, -1, 1);
  camera->lookAt({0, 0, 1}, {0, 0, 0}, {0, 1, 0});

  const filament::Viewport full{0, 0, uint32_t(width_), uint32_t(height_)};
  std::array<Pass, kViews>& passes = built.passes;
  for (Pass& pass : passes) {
    pass.view = OwnedBy(engine_, engine_->createView());
    filament::View* view = pass.view.get();
    view->setCamera(camera);
    view->setViewport(full);
    // Later passes read these images as data, so tone mapping or smoothing would distort their
    // values.
    view->setPostProcessingEnabled(false);
    view->setShadowingEnabled(false);
    compat::SetMultisampling(view, false, 0);
  }
  // The first argument says which layer bits to change and the second gives their new values, so
  // each view shows just its own layer.
  passes[0].view->setVisibleLayers(kAllLayers, compat::Widen(scene_layer_));
  passes[1].view->setVisibleLayers(kAllLayers, compat::Widen(selection_layer_));
  for (int k = 2; k <= 6; ++k) CreatePass(passes[k], kJumpFloodType);
  CreatePass(passes[7], kCompositeType);

  // Where each view draws and what it reads.
  auto engine_target = [&](int i) { return targets_[i]->engine_target(); };
  passes[0].view->setRenderTarget(engine_target(0));
  passes[1].view->setRenderTarget(engine_target(1));
  const filament::TextureSampler sampler;  // every parameter zero: the engine's default
  // The selection image in target 1 is the seed: 1 to 2 with step 16, 2 to 3 with 8, 3 to 2 with
  // 4, 2 to 3 with 2, 3 to 2 with 1. No pass reads the target it writes. The last result lies in
  // target 2, which the composite reads, so another number of steps may require another source
  // there.
  const int sources[5] = {1, 2, 3, 2, 3};
  const int destinations[5] = {2, 3, 2, 3, 2};
  for (int step = 0; step < 5; ++step) {
    Pass& pass = passes[step + 2];
    pass.view->setRenderTarget(engine_target(destinations[step]));
    if (!pass.instance) continue;
    pass.instance->setParameter("source", Attachment(targets_[sources[step]], false), sampler);
    pass.instance->setParameter("step", kSteps[step]);
  }
  if (filament::MaterialInstance* composite = passes[7].instance.get()) {
    composite->setParameter("source", Attachment(targets_[2], false), sampler);
    // Each build makes new material instances, so the remembered colour, width and dim must be
    // written again.
    composite->setParameter("color",
                            filament::math::float4{color_[0], color_[1], color_[2], color_[3]});
    composite->setParameter("width", width_px_);
    composite->setParameter("dim", dim_);
    composite->setParameter("scene_depth", Attachment(targets_[0], true), sampler);
    composite->setParameter("selection_depth", Attachment(targets_[1], true), sampler);
  }
  // 1.9.25 commits material parameters when it draws; there is no commit call.
}

// Returns whether the size differed, not whether anything was built: going from 800 x 600 to 0 x
// 600 returns true and leaves everything released at 0 x 0.
bool OutlinePass::Resize(int32_t width, int32_t height) {
  if (width == width_ && height == height_) return false;
  Release();
  if (width > 0 && height > 0) {
    width_ = width;
    height_ = height;
    Build();
  }
  return true;
}

void OutlinePass::Prepare(int32_t width, int32_t height) {
  Resize(width, height);
  committed_ = true;  // the frame about to begin commits the parameters
}

void OutlinePass::Render(filament::Renderer* renderer, filament::View* view,
                         filament::RenderTarget* target) {
  const filament::Viewport& viewport = view->getViewport();
  // A size change here replaces the material instances in mid-frame. If Prepare saw 800 x 600 and
  // the viewport is 1024 x 768, the passes are rebuilt but no outline is drawn until Prepare has
  // run again.
  if (Resize(int32_t(viewport.width), int32_t(viewport.height))) committed_ = false;
  if (width_ <= 0 || height_ <= 0 || !committed_ || !built_) return;

  std::array<Pass, kViews>& passes = built_->passes;
  const filament::Viewport full{0, 0, uint32_t(width_), uint32_t(height_)};
  for (Pass& pass : passes) pass.view->setViewport(full);
  // Offscreen passes start at the origin of their targets, while the composite keeps the caller's
  // offset: a viewport at (100, 50) is outlined in that place.
  passes[7].view->setViewport(viewport);

  // Clear options belong to the shared renderer, so they are saved here and restored before
  // returning.
  const compat::ClearOptions remembered = compat::GetClearOptions(renderer);
  compat::ClearOptions transparent;
  transparent.color[0] = transparent.color[1] = transparent.color[2] = transparent.color[3] = 0;
  transparent.stencil = 0;
  transparent.clear = true;
  transparent.discard = true;
  compat::SetClearOptions(renderer, transparent);
  // The scene and camera are the caller's and may differ between calls, so they are fetched each
  // time.
  for (int k = 0; k < 2; ++k) {
    passes[k].view->setScene(view->getScene());
    passes[k].view->setCamera(&view->getCamera());
  }
  Draw(renderer, passes[0].view.get());
  Draw(renderer, passes[1].view.get());
  compat::SetClearOptions(renderer, remembered);
  // The order is essential, since each step reads what the one before it wrote.
  for (int k = 2; k <= 6; ++k) Draw(renderer, passes[k].view.get());

  // The outline is blended over the finished image, which must be neither cleared nor discarded.
  compat::ClearOptions keep = remembered;
  keep.clear = false;
  keep.discard = false;
  compat::SetClearOptions(renderer, keep);
  filament::View* composite = passes[7].view.get();
  composite->setRenderTarget(target);
  Draw(renderer, composite);
  // Detaches the caller's target, so that this long-lived view does not keep a pointer to it after
  // the call.
  composite->setRenderTarget(nullptr);
  compat::SetClearOptions(renderer, remembered);
}

}  // namespace kinevo
