#include "studio/render/scene_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <filament/Camera.h>
#include <filament/ColorGrading.h>
#include <filament/Engine.h>
#include <filament/RenderTarget.h>
#include <filament/Renderer.h>
#include <filament/Scene.h>
#include <filament/Skybox.h>
#include <filament/Texture.h>
#include <filament/View.h>
#include <filament/Viewport.h>
#include <kinevo/kv_log.h>
#include <utils/EntityManager.h>

#include "studio/render/camera_frustum.h"
#include "studio/render/engine_churn.h"
#include "studio/render/filament_compat.h"
#include "studio/render/light.h"
#include "studio/render/material_instance_cache.h"
#include "studio/render/outline_pass.h"
#include "studio/render/planar_reflections.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"
#include "studio/render/report.h"
#include "studio/render/resource_library.h"
#include "studio/render/scene_layers.h"
#include "studio/render/texture.h"

namespace kinevo {

namespace {

using filament::math::float3;
using filament::math::mat4f;

bool ShowsSkyboxMode(kvrDrawMode_ mode) {
  return mode == DRAW_MODE_DEFAULT || mode == DRAW_MODE_DEFAULT_NO_TEXTURES ||
         mode == DRAW_MODE_ISLANDS;
}

bool UsesPlainView(kvrDrawMode_ mode) {
  return mode == DRAW_MODE_DEPTH || mode == DRAW_MODE_SEGMENTATION_BY_ID ||
         mode == DRAW_MODE_SEGMENTATION_BY_COLOR;
}

float3 Normalized(float3 v) {
  const float length = std::sqrt(dot(v, v));
  return length > 0 ? v / length : v;
}

// The projection of the reflected camera with its near plane moved onto the mirror, n · x = d
// in the world (oblique near-plane clipping): the reflection shows only what lies on the main
// camera's side of the mirror. What lies behind it (a floor under a mirrored box, the lower part
// of an object through the mirror) would otherwise hide or cover the reflection. A camera in the
// mirror's plane keeps the projection.
filament::math::mat4 ClippedAtMirror(const filament::math::mat4& projection,
                                     const filament::math::mat4& reflected_model,
                                     const filament::math::double3& n, double d) {
  using filament::math::double4;
  // The plane in the reflected camera's view space, positive on the main camera's side: the
  // reflected camera itself lies at the negative distance -h.
  double4 plane = transpose(reflected_model) * double4{n, -d};
  const double h = -plane.w;
  if (!(h > 1e-9)) {
    if (h < -1e-9) {
      plane = -plane;
    } else {
      return projection;
    }
  }
  auto sign = [](double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; };
  const double4 corner = inverse(projection) * double4{sign(plane.x), sign(plane.y), 1, 1};
  const double4 row3{projection[0][3], projection[1][3], projection[2][3], projection[3][3]};
  const double scale = 2 * dot(row3, corner) / dot(plane, corner);
  if (!std::isfinite(scale)) return projection;
  filament::math::mat4 clipped = projection;
  for (int column = 0; column < 4; ++column) {
    clipped[column][2] = scale * plane[column] - row3[column];
  }
  return clipped;
}

}  // namespace

SceneView::SceneView(ResourceLibrary* library, MaterialInstanceCache* cache)
    : library_(library), cache_(cache) {
  filament::Engine* engine = library->engine();
  reflections_ = std::make_unique<PlanarReflections>(engine, cache);
  scene_ = OwnedBy(engine, engine->createScene());
  main_camera_ = OwnedCamera(engine);
  reflection_camera_ = OwnedCamera(engine);

  main_view_ = OwnedBy(engine, engine->createView());
  main_view_->setScene(scene_.get());
  main_view_->setCamera(main_camera_.get());
  main_view_->setVisibleLayers(kAllLayers, kAllLayers);

  plain_view_ = OwnedBy(engine, engine->createView());
  plain_view_->setScene(scene_.get());
  plain_view_->setCamera(main_camera_.get());
  plain_view_->setVisibleLayers(kAllLayers, kSceneLayer);
  plain_view_->setShadowingEnabled(false);
  plain_view_->setPostProcessingEnabled(false);

  reflection_view_ = OwnedBy(engine, engine->createView());
  reflection_view_->setScene(scene_.get());
  reflection_view_->setCamera(reflection_camera_.get());
  reflection_view_->setShadowingEnabled(true);
  reflection_view_->setPostProcessingEnabled(false);
  reflection_view_->setFrontFaceWindingInverted(true);
  reflection_view_->setVisibleLayers(kAllLayers, kSkyboxLayer | kSceneLayer);
  compat::SetMultisampling(reflection_view_.get(), false, 0);

  kvrfLightParams_ headlight{};
  headlight.type = kvLIGHT_DIRECTIONAL;
  headlight.range = 10;
  headlight.cutoff = 180;
  headlight.shadow_map_size = 2048;
  headlight_ = std::make_unique<Light>(engine, headlight);
  headlight_->SetActive(false);
  AddToScene(headlight_.get());

  // 1.9.25 has no fog entity to orient; the fog keeps the engine's frame.

  kvrfRenderableParams_ haze_params{};
  haze_ = std::make_unique<Renderable>(haze_params, cache);
  haze_->SetMesh(
      library->GetBuiltinMeshes(haze_resolution_[0], haze_resolution_[1], haze_resolution_[2])
          ->mesh(BuiltinMesh::HAZE),
      0, 0);
  haze_->set_geom_type(kvGEOM_NONE);
  kvrfMaterial_ haze_material = kvrf_defaultMaterial();
  haze_material.haze_ratio = 0.3f;
  haze_->SetMaterial(haze_material);
  haze_->SetPriority(0);  // drawn before everything else of its layer
  AddToScene(haze_.get());
  NoteEngineChurn(engine);
}

SceneView::~SceneView() {
  NoteEngineChurn(library_->engine());
  // Members may outlive the scene: each is detached before the owners release the rest.
  outlines_.clear();
  SetSkybox(nullptr);
  for (Light* light : lights_) ReleaseLight(light);
  for (Renderable* renderable : renderables_) renderable->DetachFromScene(scene_.get());
  lights_.clear();
  renderables_.clear();
  if (color_grading_) main_view_->setColorGrading(nullptr);
}

// A member of another scene is refused before it enters this scene's set: kept there, it would
// outlive its own detachment, which only tells the scene it is in.
void SceneView::AddToScene(Light* light) {
  if (!light) return;
  if (light->scene() && light->scene() != scene_.get()) {
    ReportError("Cannot add light to multiple scenes.");
    return;
  }
  if (!lights_.insert(light).second) return;
  light->AttachToScene(scene_.get(), [this](Light* l) { DetachLight(l); });
}

void SceneView::AddToScene(Renderable* renderable) {
  if (!renderable) return;
  if (renderable->scene() && renderable->scene() != scene_.get()) {
    ReportError("Cannot add renderable to multiple scenes.");
    return;
  }
  if (!renderables_.insert(renderable).second) return;
  renderable->AttachToScene(scene_.get(), [this](Renderable* r) { RemoveFromScene(r); });
}

void SceneView::RemoveFromScene(Light* light) {
  DetachLight(light);
}

void SceneView::DetachLight(Light* light) {
  if (lights_.erase(light) == 0) return;
  ReleaseLight(light);
}

void SceneView::ReleaseLight(Light* light) {
  if (light->scene() != scene_.get()) {
    // Going on would take the light out of a scene it is not in and forget the one it is in.
    ReportError("Attempting to remove light from wrong scene.");
    return;
  }
  if (light->is_image()) {
    scene_->setIndirectLight(nullptr);
  } else if (!light->entity().isNull()) {
    scene_->remove(light->entity());
  }
  light->ForgetScene();
}

void SceneView::RemoveFromScene(Renderable* renderable) {
  if (renderables_.erase(renderable) == 0) return;
  renderable->DetachFromScene(scene_.get());
}

void SceneView::SetSkybox(kvrfTexture_* texture) {
  filament::Engine* engine = library_->engine();
  if (skybox_) {
    scene_->setSkybox(nullptr);
    skybox_.reset();
  }
  if (!texture) return;
  filament::Texture* cube = texture->engine_texture();
  // The engine takes only a cube map as environment and would stop the process on another.
  if (!cube || cube->getTarget() != filament::Texture::Sampler::SAMPLER_CUBEMAP) {
    ReportError("A skybox needs a cube map texture.");
    return;
  }
  skybox_ = OwnedBy(engine, filament::Skybox::Builder().environment(cube).build(*engine));
  scene_->setSkybox(skybox_.get());
}

void SceneView::PrepareToRender(std::span<const kvrfRenderRequest_* const> requests) {
  for (const kvrfRenderRequest_* request : requests) {
    if (request->scene != this) ReportError("Invalid scene for SceneView::PrepareToRender.");
  }
  reflections_->Clear();
  bool selected = false;
  for (Renderable* renderable : renderables_) {
    renderable->PrepareToRender(requests, skybox_ != nullptr, reflections_.get());
    selected |= renderable->material().selected;
  }
  reflections_->Select();
  if (selected) {
    kvrfMaterial_ outline = kvrf_defaultMaterial();
    outline.selected = true;
    outline_key_ = cache_->GetInstance(outline, DRAW_MODE_DEFAULT, kvGEOM_NONE, nullptr);
    // The outline's passes are built before the frame begins, so their parameters reach the
    // driver in time for this frame; each size of the frame keeps its own passes.
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const kvrfRenderRequest_* request : requests) {
      if (request->scene != this || request->draw_mode != DRAW_MODE_DEFAULT) continue;
      const std::pair<int32_t, int32_t> size{request->viewport.width, request->viewport.height};
      if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    }
    // Passes already built for a size of this frame stay with it.
    std::vector<std::unique_ptr<OutlinePass>> kept(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
      for (auto& pass : outlines_) {
        if (pass && pass->width() == sizes[i].first && pass->height() == sizes[i].second) {
          kept[i] = std::move(pass);
          break;
        }
      }
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
      if (kept[i]) continue;
      for (auto& pass : outlines_) {
        if (pass) {
          kept[i] = std::move(pass);
          break;
        }
      }
      if (!kept[i]) kept[i] = std::make_unique<OutlinePass>(library_);
    }
    for (size_t i = 0; i < sizes.size(); ++i) kept[i]->Prepare(sizes[i].first, sizes[i].second);
    if (!sizes.empty()) outlines_ = std::move(kept);
  }
}

void SceneView::ApplyCamera(const kvrfRenderRequest_& request, filament::View* view) {
  const kvvGLCamera_& c = request.camera;
  const float3 eye{c.pos[0], c.pos[1], c.pos[2]};
  const float3 forward{c.forward[0], c.forward[1], c.forward[2]};
  main_camera_->lookAt(eye, eye + forward, {c.up[0], c.up[1], c.up[2]});
  double half_width = c.frustum_width;
  if (c.frustum_width == 0) {
    const float aspect = request.viewport.height != 0
                             ? float(request.viewport.width) / float(request.viewport.height)
                             : 1.0f;
    half_width = (double(c.frustum_top) - double(c.frustum_bottom)) * double(aspect) * 0.5;
  }
  const auto projection = c.orthographic ? filament::Camera::Projection::ORTHO
                                         : filament::Camera::Projection::PERSPECTIVE;
  const CameraFrustum f =
      UsableFrustum({double(c.frustum_center) - half_width, double(c.frustum_center) + half_width,
                     c.frustum_bottom, c.frustum_top, c.frustum_near, c.frustum_far},
                    c.orthographic);
  main_camera_->setProjection(projection, f.left, f.right, f.bottom, f.top, f.near, f.far);
  if (request.draw_mode == DRAW_MODE_DEPTH) {
    // Depth against the real far plane rather than an infinite one.
    const filament::math::mat4 culling = main_camera_->getCullingProjectionMatrix();
    main_camera_->setCustomProjection(culling, culling, c.frustum_near, c.frustum_far);
  }
  main_camera_->setFocusDistance(focus_distance);
  (void)view;
}

void SceneView::ApplyHeadlight(const kvrfRenderRequest_& request) {
  if (!request.headlight) {
    headlight_->SetActive(false);
    return;
  }
  const kvvGLCamera_& c = request.camera;
  const float position[3] = {c.pos[0] - 0.05f * c.forward[0], c.pos[1] - 0.05f * c.forward[1],
                             c.pos[2] - 0.05f * c.forward[2]};
  headlight_->SetPose(position, c.forward);
  headlight_->SetColor(request.headlight_color);
  headlight_->SetIntensity(request.headlight_intensity);
  headlight_->SetActive(true);
}

void SceneView::Render(filament::Renderer* renderer, const kvrfRenderRequest_& request) {
  if (request.scene != this) {
    ReportError("Invalid scene for SceneView::Render.");
    return;
  }
  const bool plain = UsesPlainView(request.draw_mode);
  filament::View* view = plain ? plain_view_.get() : main_view_.get();
  if (!plain) {
    view->setShadowingEnabled(compat::Widen(request.shadows));
    view->setPostProcessingEnabled(compat::Widen(request.post_processing));
  }
  const kvrRect_& v = request.viewport;
  view->setViewport(
      {v.left, v.bottom, uint32_t(std::max(v.width, 0)), uint32_t(std::max(v.height, 0))});

  // Target requests draw without multi-sampling, and the view gets its sample count back however
  // the request ends.
  struct SampleCountRestore {
    filament::View* view;
    uint32_t samples;
    ~SampleCountRestore() {
      if (view) compat::SetMultisampling(view, true, samples);
    }
  } restore{request.target ? view : nullptr, view->getSampleCount()};
  if (request.target) compat::SetMultisampling(view, false, 0);

  ApplyCamera(request, view);
  ApplyHeadlight(request);

  const kvvGLCamera_& c = request.camera;
  const float3 eye{c.pos[0], c.pos[1], c.pos[2]};
  const bool sky = skybox_ && request.skybox && ShowsSkyboxMode(request.draw_mode);
  const float extent = 0.7f * c.frustum_far;
  float best_height = std::numeric_limits<float>::infinity();
  float3 best_axes[3] = {};
  float3 best_foot{0, 0, 0};
  bool have_plane = false;
  std::vector<Renderable*> outlined;
  for (Renderable* renderable : renderables_) {
    renderable->BindForRequest();
    if (renderable->material().selected && request.draw_mode == DRAW_MODE_DEFAULT) {
      outlined.push_back(renderable);
    }
    if (!sky || !renderable->infinite_plane()) continue;
    const mat4f& world = renderable->world_transform();
    const float3 a0 = Normalized(world[0].xyz), a1 = Normalized(world[1].xyz);
    const float3 n = Normalized(world[2].xyz);
    const float height = dot(eye - world[3].xyz, n);
    const float3 foot = eye - height * n;
    renderable->SetPartTransform(
        0, mat4f{filament::math::float4{a0 * extent, 0}, filament::math::float4{a1 * extent, 0},
                 filament::math::float4{n, 0}, filament::math::float4{foot, 1}});
    if (height > 0 && height < best_height) {
      best_height = height;
      best_axes[0] = a0;
      best_axes[1] = a1;
      best_axes[2] = n;
      best_foot = foot;
      have_plane = true;
    }
  }
  const bool haze = sky && have_plane && request.haze;
  if (haze) {
    float rotation[9];  // row-major, the axes as columns
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) rotation[3 * r + col] = best_axes[col][r];
    }
    const float position[3] = {best_foot.x, best_foot.y, best_foot.z};
    const float size[3] = {extent, extent, best_height};
    haze_->SetPose(position, rotation);
    haze_->SetSize(size);
  }

  uint32_t layers = main_view_->getVisibleLayers();
  layers &= ~uint32_t(kSkyboxLayer | kHazeLayer);
  if (sky) layers |= kSkyboxLayer;
  if (haze) layers |= kHazeLayer;
  main_view_->setVisibleLayers(kAllLayers, compat::Widen(uint8_t(layers)));
  reflection_view_->setVisibleLayers(
      kAllLayers, compat::Widen(uint8_t(sky ? kSkyboxLayer | kSceneLayer : kSceneLayer)));

  RenderReflections(renderer, request);

  // A target without attachments (size 0) has nothing to draw into.
  filament::RenderTarget* target = request.target ? request.target->engine_target() : nullptr;
  if (request.target && !target) return;
  view->setRenderTarget(target);
  renderer->render(view);
  view->setRenderTarget(nullptr);

  if (!outlined.empty()) {
    const filament::Viewport& viewport = view->getViewport();
    OutlinePass* pass = nullptr;
    for (auto& candidate : outlines_) {
      if (candidate->width() == int32_t(viewport.width) &&
          candidate->height() == int32_t(viewport.height)) {
        pass = candidate.get();
      }
    }
    // A request that PrepareToRender did not see rebuilds the first pass (drawn from the next
    // frame on).
    if (!pass) {
      if (outlines_.empty()) outlines_.push_back(std::make_unique<OutlinePass>(library_));
      pass = outlines_.front().get();
    }
    for (Renderable* renderable : outlined) renderable->SetMaterialInstance(outline_key_);
    pass->Render(renderer, view, target);
  }
}

// Each reflective renderable of this request sees the scene mirrored in its plane: rendered from
// the mirrored camera into the entry's target, which its reflective instance then samples. Only
// the entries made for this request are drawn, so each request's reflections come from its own
// camera.
void SceneView::RenderReflections(filament::Renderer* renderer, const kvrfRenderRequest_& request) {
  using filament::math::double3;
  using filament::math::double4;
  using filament::math::mat4;
  const std::vector<PlanarReflections::Entry>& entries = reflections_->entries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].request != &request) continue;
    filament::RenderTarget* target = reflections_->target(i)->engine_target();
    if (!target) continue;
    Renderable* reflector = entries[i].renderable;
    const mat4f& world = reflector->world_transform();
    double3 n{world[2].x, world[2].y, world[2].z};
    const double length = std::sqrt(dot(n, n));
    if (length > 0) n /= length;
    const double3 p{world[3].x, world[3].y, world[3].z};
    const double d = dot(n, p);
    const mat4 mirror{double4{1 - 2 * n.x * n.x, -2 * n.x * n.y, -2 * n.x * n.z, 0},
                      double4{-2 * n.x * n.y, 1 - 2 * n.y * n.y, -2 * n.y * n.z, 0},
                      double4{-2 * n.x * n.z, -2 * n.y * n.z, 1 - 2 * n.z * n.z, 0},
                      double4{2 * d * n.x, 2 * d * n.y, 2 * d * n.z, 1}};
    const mat4 reflected_model = mirror * mat4(main_camera_->getModelMatrix());
    reflection_camera_->setModelMatrix(mat4f(reflected_model));
    const mat4 culling = main_camera_->getCullingProjectionMatrix();
    reflection_camera_->setCustomProjection(ClippedAtMirror(culling, reflected_model, n, d),
                                            culling, main_camera_->getNear(),
                                            main_camera_->getCullingFar());

    // Hide the mirror itself and whatever lies wholly behind it.
    std::vector<std::pair<Renderable*, uint8_t>> hidden;
    hidden.emplace_back(reflector, reflector->SetLayerMask(0));
    for (Renderable* other : renderables_) {
      if (other == reflector) continue;
      const mat4f& m = other->world_transform();
      const double3 q{m[3].x, m[3].y, m[3].z};
      const double extent = std::sqrt(double(dot(m[0].xyz, m[0].xyz))) +
                            std::sqrt(double(dot(m[1].xyz, m[1].xyz))) +
                            std::sqrt(double(dot(m[2].xyz, m[2].xyz)));
      if (dot(q - p, n) + extent < 0) hidden.emplace_back(other, other->SetLayerMask(0));
    }
    reflection_view_->setViewport({0, 0, uint32_t(std::max(request.viewport.width, 0)),
                                   uint32_t(std::max(request.viewport.height, 0))});
    reflection_view_->setRenderTarget(target);
    renderer->render(reflection_view_.get());
    reflection_view_->setRenderTarget(nullptr);
    for (size_t h = 1; h < hidden.size(); ++h) hidden[h].first->SetLayerMask(hidden[h].second);
    reflector->SetLayerMask(hidden[0].second);
  }
  for (const PlanarReflections::Entry& entry : entries) {
    if (entry.request == &request) entry.renderable->SetMaterialInstance(entry.key);
  }
}

}  // namespace kinevo
