#include "studio/render/planar_reflections.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include <math/mat4.h>
#include <math/vec3.h>

#include "studio/render/engine_churn.h"
#include "studio/render/material_instance_cache.h"
#include "studio/render/render_target.h"
#include "studio/render/renderable.h"

namespace kinevo {

namespace {

using filament::math::double3;
using filament::math::double4;
using filament::math::mat4;
using filament::math::mat4f;

// Bytes of one pool target: RGBA8 colour and 32-bit float depth.
uint64_t TargetBytes(int32_t width, int32_t height) {
  return width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) * 8 : 0;
}

double3 Normalized(double3 v) {
  const double length = std::sqrt(dot(v, v));
  return length > 0 ? v / length : v;
}

}  // namespace

mat4f ComputeViewProjection(const kvvGLCamera_& c, int32_t width, int32_t height) {
  double half_width = c.frustum_width;
  if (c.frustum_width == 0) {
    const float aspect = height != 0 ? float(width) / float(height) : 1.0f;
    half_width = double((c.frustum_top - c.frustum_bottom) * (aspect * 0.5f));
  }
  const double3 f = Normalized(double3{c.forward[0], c.forward[1], c.forward[2]});
  double3 u = Normalized(double3{c.up[0], c.up[1], c.up[2]});
  // An up vector along the view direction gives no frame; a permuted one does.
  if (std::abs(dot(f, u)) > 0.999) u = double3{u.z, u.x, u.y};
  const double3 s = Normalized(cross(f, u));
  const double3 t = cross(s, f);
  const mat4 frame{double4{s, 0}, double4{t, 0}, double4{-f, 0},
                   double4{c.pos[0], c.pos[1], c.pos[2], 1}};
  const mat4 view = inverse(frame);

  const double l = double(c.frustum_center) - half_width;
  const double r = double(c.frustum_center) + half_width;
  const double b = c.frustum_bottom, tp = c.frustum_top;
  const double n = c.frustum_near, fa = c.frustum_far;
  mat4 projection;
  if (c.orthographic) {
    projection = mat4{double4{2 / (r - l), 0, 0, 0}, double4{0, 2 / (tp - b), 0, 0},
                      double4{0, 0, -2 / (fa - n), 0},
                      double4{-(r + l) / (r - l), -(tp + b) / (tp - b), -(fa + n) / (fa - n), 1}};
  } else {
    projection =
        mat4{double4{2 * n / (r - l), 0, 0, 0}, double4{0, 2 * n / (tp - b), 0, 0},
             double4{(r + l) / (r - l), (tp + b) / (tp - b), -1, -1}, double4{0, 0, -2 * n, 0}};
  }
  return mat4f(projection * view);
}

PlanarReflections::PlanarReflections(filament::Engine* engine, MaterialInstanceCache* cache)
    : engine_(engine), cache_(cache) {}

PlanarReflections::~PlanarReflections() = default;

void PlanarReflections::Add(Renderable* renderable, const Mesh* mesh, const kvrfMaterial_& material,
                            int32_t geom_type, const float normal[3],
                            const kvrfRenderRequest_& request) {
  Candidate candidate{renderable, mesh, material, geom_type, {}, &request};
  std::copy(normal, normal + 3, candidate.normal);
  candidates_.push_back(candidate);
}

void PlanarReflections::Select() {
  // How large a reflector looks from the request's camera.
  auto apparent_size = [](const Candidate& c) {
    if (c.renderable->infinite_plane()) return std::numeric_limits<double>::infinity();
    const mat4f& world = c.renderable->world_transform();
    const double extent = std::max(length(double3(world[0].xyz)), length(double3(world[1].xyz)));
    const kvvGLCamera_& camera = c.request->camera;
    const double3 eye{camera.pos[0], camera.pos[1], camera.pos[2]};
    const double distance = length(double3(world[3].xyz) - eye);
    return extent / std::max(distance, 1e-9);
  };
  // Each request's candidates, in the order they were added; requests in the order first seen.
  std::vector<std::vector<size_t>> by_request;
  std::unordered_map<const kvrfRenderRequest_*, size_t> request_index;
  for (size_t i = 0; i < candidates_.size(); ++i) {
    auto [it, added] = request_index.try_emplace(candidates_[i].request, by_request.size());
    if (added) by_request.emplace_back();
    by_request[it->second].push_back(i);
  }
  uint64_t count = 0, bytes = 0;
  for (std::vector<size_t>& chosen : by_request) {
    const kvrfRenderRequest_& request = *candidates_[chosen.front()].request;
    const uint64_t target_bytes = TargetBytes(request.viewport.width, request.viewport.height);
    // Every candidate gets its entry while the frame's entries and targets stay within the
    // bounds. Beyond them the ones that look largest do; the others draw without a reflection.
    const uint64_t fit = std::min(kMaxEntries - count,
                                  (kMaxTargetBytes - bytes) / std::max<uint64_t>(target_bytes, 1));
    if (chosen.size() > fit) {
      std::stable_sort(chosen.begin(), chosen.end(), [&](size_t a, size_t b) {
        return apparent_size(candidates_[a]) > apparent_size(candidates_[b]);
      });
      chosen.resize(fit);
      std::sort(chosen.begin(), chosen.end());
    }
    count += chosen.size();
    bytes += chosen.size() * target_bytes;
  }
  // Entries in the order of their candidates; a target the engine cannot make ends them.
  std::vector<size_t> all;
  for (const std::vector<size_t>& chosen : by_request) {
    all.insert(all.end(), chosen.begin(), chosen.end());
  }
  std::sort(all.begin(), all.end());
  for (size_t index : all) {
    if (!MakeEntry(candidates_[index])) break;
  }
  candidates_.clear();
}

bool PlanarReflections::MakeEntry(const Candidate& candidate) {
  const kvrfRenderRequest_& request = *candidate.request;
  const int32_t w = request.viewport.width, h = request.viewport.height;
  if (pool_.size() <= entries_.size()) {
    pool_.push_back(std::make_unique<RenderTarget>(
        engine_, kvrfRenderTargetConfig_{0, 0, PIXEL_FORMAT_RGBA8, PIXEL_FORMAT_DEPTH32F}));
  }
  RenderTarget* target = pool_[entries_.size()].get();
  // A target that has no textures yet takes two of the context's texture slots. When they are
  // not there (the program holds nearly all), the frame's entries end here, without a report.
  const bool sized = w > 0 && h > 0;
  if (sized && !target->engine_target() && LiveTextures(engine_) + 2 > kMaxLiveTextures) {
    return false;
  }
  target->Resize(w, h);
  // A target of a real size that was not made (reported) ends them as well.
  if (sized && !target->engine_target()) return false;
  kvrfMaterial_ material = candidate.material;
  // Without an image to sample (an empty viewport) the matrix stays zero: no reflection shows.
  if (target->engine_target()) {
    const mat4f view_projection = ComputeViewProjection(request.camera, w, h);
    std::memcpy(material.reflection_view_proj, &view_projection, sizeof(view_projection));
    material.reflection_texture = target->color_texture();
  }
  std::copy(candidate.normal, candidate.normal + 3, material.reflection_normal);
  const uint64_t key =
      cache_->GetInstance(material, request.draw_mode, candidate.geom_type, candidate.mesh);
  entries_.push_back({candidate.renderable, key, &request});
  return true;
}

}  // namespace kinevo
