// Planar reflections of one scene. Each frame, every reflective renderable (a plane or box with
// reflectance) adds one entry per request: a pooled render target that the render pass fills with
// the scene mirrored in the renderable's plane, and the material instance that samples it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <math/mat4.h>

#include "studio/render/render_types.h"

namespace filament {
class Engine;
}

namespace kinevo {

class MaterialInstanceCache;
class Mesh;
class Renderable;
class RenderTarget;

// Projection x view of a request camera for a width x height image, column-major: what the
// reflective materials use to find a fragment's texel in the reflection image.
filament::math::mat4f ComputeViewProjection(const kvvGLCamera_& camera, int32_t width,
                                            int32_t height);

class PlanarReflections {
 public:
  struct Entry {
    Renderable* renderable;
    uint64_t key;                       // the reflective instance
    const kvrfRenderRequest_* request;  // the request whose camera made it
  };

  PlanarReflections(filament::Engine* engine, MaterialInstanceCache* cache);
  ~PlanarReflections();
  PlanarReflections(const PlanarReflections&) = delete;
  PlanarReflections& operator=(const PlanarReflections&) = delete;

  // Starts a frame: no entries; the pooled targets stay.
  void Clear() { entries_.clear(); }
  // Records `renderable` as reflective for `request`: the next pool target, sized to the request's
  // viewport, and the instance of `material` that samples it. `normal` is the reflecting plane's
  // vector for the material (zero for planes).
  void Add(Renderable* renderable, const Mesh* mesh, kvrfMaterial_ material, int32_t geom_type,
           const float normal[3], const kvrfRenderRequest_& request);

  const std::vector<Entry>& entries() const { return entries_; }
  // Target of entry i.
  RenderTarget* target(size_t i) const { return pool_[i].get(); }
  size_t pool_size() const { return pool_.size(); }

 private:
  filament::Engine* engine_;
  MaterialInstanceCache* cache_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<RenderTarget>> pool_;
};

}  // namespace kinevo
