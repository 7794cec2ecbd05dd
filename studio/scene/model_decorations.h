// What the engine's visualisation adds on top of a model's own geometry, rebuilt every update:
// the decor geoms of the engine's visual scene and the caller's extra geoms, flexes shown as
// vertex spheres, edge cylinders and face meshes, and text labels handed to a callback at their
// place on the screen.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include <kinevo/kinevo.h>

#include "studio/render/render_types.h"
#include "studio/render/renderer.h"
#include "studio/scene/model_renderables.h"

namespace kinevo {

class RenderContext;
class SceneView;

// Receives a label's text and its x, y and z in normalised device coordinates.
using LabelCallback = std::function<void(const char* text, float x, float y, float z)>;

// The camera matrices of one decorations update, column-major 4x4 in double.
struct DecorationCamera {
  std::array<double, 16> view{};
  std::array<double, 16> projection{};
  std::array<double, 16> view_projection{};
  // left, right, bottom, top, near, far
  std::array<float, 6> frustum{};
};

// The frustum and matrices of a camera frame (head position, forward and up) and the engine's
// frustum values (vertical, horizontal, clip) for `viewport`.
DecorationCamera ComputeDecorationCamera(const double head[3], const double forward[3],
                                         const double up[3], const float vertical[2],
                                         const float horizontal[2], const float clip[2],
                                         bool orthographic, const kvrRect_& viewport);

class ModelDecorations {
 public:
  // `context`, `scene` and `model` are borrowed and must outlive the object; the visual scene
  // holds `capacity` geoms.
  ModelDecorations(RenderContext* context, SceneView* scene, const kvModel* model, int capacity);
  ~ModelDecorations();
  ModelDecorations(const ModelDecorations&) = delete;
  ModelDecorations& operator=(const ModelDecorations&) = delete;

  // Removes the last update's renderables from the scene and frees them and the face meshes.
  void Clear();
  // Rebuilds the decorations of step `data`; `options` and `perturb` may be null.
  void Update(kvData* data, const kvvOption* options, const kvvPerturb* perturb,
              const kvvCamera& camera, const kvrRect_& viewport, LabelCallback label,
              const kvvGeom* extra_geoms, int64_t extra_count);

  const kvvScene& visual_scene() const { return visual_scene_; }
  const std::vector<RenderablePtr>& renderables() const { return renderables_; }
  const std::vector<MeshPtr>& meshes() const { return meshes_; }
  // The camera of the last update that got as far as its matrices.
  const DecorationCamera& camera() const { return camera_; }

 private:
  void AddGeom(const kvvGeom& geom);
  void AddFlex(const kvvGeom& geom);
  Renderable* NewRenderable(const float color[4]);

  RenderContext* context_;
  SceneView* scene_;
  const kvModel* model_;
  kvvScene visual_scene_;
  std::vector<MeshPtr> meshes_;
  std::vector<RenderablePtr> renderables_;
  DecorationCamera camera_;
  uint64_t frame_at_clear_ = 0;  // the context's frame count at the last Clear
};

}  // namespace kinevo
