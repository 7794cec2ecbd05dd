// Planar reflections of one scene. Each frame, every reflective renderable (a plane or box with
// reflectance) is a candidate for each request; the kMaxPerRequest candidates that look largest
// from the request's camera become entries: a pooled render target that the render pass fills
// with the scene mirrored in the renderable's plane, and the material instance that samples it.
// The others draw without their reflection (each reflection is one more pass over the scene).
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
  // Reflections drawn per request at most.
  static constexpr size_t kMaxPerRequest = 4;

  struct Entry {
    Renderable* renderable;
    uint64_t key;                       // the reflective instance
    const kvrfRenderRequest_* request;  // the request whose camera made it
  };

  PlanarReflections(filament::Engine* engine, MaterialInstanceCache* cache);
  ~PlanarReflections();
  PlanarReflections(const PlanarReflections&) = delete;
  PlanarReflections& operator=(const PlanarReflections&) = delete;

  // Starts a frame: no candidates and no entries; the pooled targets stay.
  void Clear() {
    candidates_.clear();
    entries_.clear();
  }
  // Records `renderable` as a reflective candidate for `request`. `normal` is the reflecting
  // plane's vector for the material (zero for planes).
  void Add(Renderable* renderable, const Mesh* mesh, const kvrfMaterial_& material,
           int32_t geom_type, const float normal[3], const kvrfRenderRequest_& request);
  // Chooses each request's entries among its candidates, largest on screen first (infinite
  // planes before all others, then the ratio of size to distance from the camera): the next pool
  // target, sized to the request's viewport, and the instance of the material that samples it.
  void Select();

  const std::vector<Entry>& entries() const { return entries_; }
  // Target of entry i.
  RenderTarget* target(size_t i) const { return pool_[i].get(); }
  size_t pool_size() const { return pool_.size(); }

 private:
  struct Candidate {
    Renderable* renderable;
    const Mesh* mesh;
    kvrfMaterial_ material;
    int32_t geom_type;
    float normal[3];
    const kvrfRenderRequest_* request;
  };
  void MakeEntry(const Candidate& candidate);

  filament::Engine* engine_;
  MaterialInstanceCache* cache_;
  std::vector<Candidate> candidates_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<RenderTarget>> pool_;
};

}  // namespace kinevo
