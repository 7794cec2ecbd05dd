// Planar reflections of one scene. Each frame, every reflective renderable (a plane or box with
// reflectance) is a candidate for each request, and each candidate becomes an entry: a pooled
// render target that the render pass fills with the scene mirrored in the renderable's plane,
// and the material instance that samples it. Each entry is one more pass over the scene and one
// more target of the request's size, so a frame's entries are bounded in number and in target
// bytes; only a request whose candidates pass the bounds picks those that look largest, and its
// others draw without their reflection.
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
  // Bounds of the entries of one frame, over all its requests: their number (128 of the
  // context's 3072 texture slots; a thousand passes over a scene of two thousand renderables took
  // two minutes a frame on a loaded machine with llvmpipe), and the bytes of their pool targets, 8
  // a pixel (RGBA8 colour and 32-bit float depth): 1 GiB holds 64 targets of 1920 x 1080, or two of
  // 8192 x 8192.
  static constexpr uint64_t kMaxEntries = 64;
  static constexpr uint64_t kMaxTargetBytes = uint64_t{1} << 30;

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
  // Makes the entries, in the order their candidates were added: the next pool target, sized to
  // the request's viewport, and the instance of the material that samples it. A request whose
  // candidates pass what the bounds leave takes those that look largest (infinite planes before
  // all others, then the ratio of size to distance from the camera). A target that cannot be
  // made (no texture slots left in the context) ends the frame's entries.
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
  // Returns false when the candidate's target could not be made (no entry is added).
  bool MakeEntry(const Candidate& candidate);

  filament::Engine* engine_;
  MaterialInstanceCache* cache_;
  std::vector<Candidate> candidates_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<RenderTarget>> pool_;
};

}  // namespace kinevo
