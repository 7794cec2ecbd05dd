/*
 * Generates the flat and box-shaped meshes. Each constructor reserves the exact counts, appends
 * vertices in a fixed order and then computes the indices from that order, so the vertex and index
 * loops must change together. The shapes in the z = 0 plane share the upward frame, while the box
 * computes one frame per face.
 */
#include "studio/render/builtin/planar_builders.h"

#include <algorithm>
#include <cmath>

namespace kinevo {

TriangleBuilder::TriangleBuilder() {
  Reserve(3, 3, true);
  positions = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
  uvs = {{0.0f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
  tangents.assign(3, UpFrame());
  indices = {0, 1, 2};
  // The small z margin keeps the bounds of a flat mesh from having zero thickness.
  bounds_min = {0.0f, 0.0f, -0.001f};
  bounds_max = {1.0f, 1.0f, 0.001f};
}

PlaneBuilder::PlaneBuilder(int32_t nquad) {
  const int32_t n = AtLeastOne(nquad);
  const float step = 2.0f / static_cast<float>(n);
  const size_t side = static_cast<size_t>(n) + 1;
  Reserve(side * side, 6 * size_t(n) * size_t(n), true);
  const Float4 up = UpFrame();
  for (int32_t a = 0; a <= n; ++a) {
    for (int32_t b = 0; b <= n; ++b) {
      // pa and pb run from 0 to 2: minus 1 they give the position, halved they give the uv. v is
      // flipped, so y = -1 has v = 1.
      const float pa = static_cast<float>(a) * step;
      const float pb = static_cast<float>(b) * step;
      positions.push_back({pa - 1.0f, pb - 1.0f, 0.0f});
      uvs.push_back({0.5f * pa, 1.0f - 0.5f * pb});
      tangents.push_back(up);
    }
  }
  for (int32_t r = 0; r < n; ++r) {
    for (int32_t c = 0; c < n; ++c) {
      // x is the outer vertex loop, so p + n + 1 is the next vertex along x and p + 1 the next
      // along y. With n = 2, r = 1, c = 0, p is 3 and the triangles are 3, 6, 7 and 3, 7, 4.
      const uint32_t p = r * (n + 1) + c;
      AddIndices({p, p + n + 1, p + n + 2, p, p + n + 2, p + 1});
    }
  }
  bounds_min = {-1.0f, -1.0f, -0.001f};
  bounds_max = {1.0f, 1.0f, 0.001f};
}

namespace {

// One face of the box: where (p_i, p_j) lands, its normal, and its winding (A or B).
struct BoxFace {
  int axis_i, axis_j, axis_fixed;
  float fixed;
  float normal[3];
  // Winding A steps along axis_j first and faces axis_j x axis_i; the other steps along axis_i
  // first and faces the opposite way. The flag must agree with the normal: for the +y face, z x x
  // = +y, so it is true.
  bool winding_a;
};

constexpr BoxFace kBoxFaces[6] = {
    {0, 2, 1, 1.0f, {0.0f, 1.0f, 0.0f}, true},  {0, 2, 1, -1.0f, {0.0f, -1.0f, 0.0f}, false},
    {1, 2, 0, 1.0f, {1.0f, 0.0f, 0.0f}, false}, {1, 2, 0, -1.0f, {-1.0f, 0.0f, 0.0f}, true},
    {0, 1, 2, 1.0f, {0.0f, 0.0f, 1.0f}, false}, {0, 1, 2, -1.0f, {0.0f, 0.0f, -1.0f}, true},
};

}  // namespace

// step reads the member nquad, so nquad must be declared before step in the class.
BoxBuilder::BoxBuilder(int32_t nquad_in)
    : nquad(AtLeastOne(nquad_in)), step(2.0f / static_cast<float>(nquad)) {
  const size_t side = static_cast<size_t>(nquad) + 1;
  // Faces share no vertices, so each corner keeps its face's own normal and uvs. With nquad = 1
  // that makes 24 vertices and 36 indices.
  Reserve(6 * side * side, 36 * size_t(nquad) * size_t(nquad), true);
  for (int face = 0; face < 6; ++face) AddFace(face);
  bounds_min = {-1.0f, -1.0f, -1.0f};
  bounds_max = {1.0f, 1.0f, 1.0f};
}

void BoxBuilder::AddFace(int face) {
  const BoxFace& f = kBoxFaces[face];
  const int32_t n = nquad;
  const Float4 frame = PackedFrameOfNormal(f.normal[0], f.normal[1], f.normal[2]);
  // Counts the vertices of the faces before this one, so faces must be added in order from 0. Face
  // 2 with n = 1 starts at vertex 8.
  const uint32_t base = uint32_t(face) * uint32_t(n + 1) * uint32_t(n + 1);
  for (int32_t i = 0; i <= n; ++i) {
    for (int32_t j = 0; j <= n; ++j) {
      Float3 p;
      p[f.axis_i] = static_cast<float>(i) * step - 1.0f;
      p[f.axis_j] = static_cast<float>(j) * step - 1.0f;
      p[f.axis_fixed] = f.fixed;
      positions.push_back(p);
      uvs.push_back({static_cast<float>(i) / static_cast<float>(n),
                     1.0f - static_cast<float>(j) / static_cast<float>(n)});
      tangents.push_back(frame);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j) {
      const uint32_t o = base + uint32_t(i * (n + 1) + j);
      const uint32_t o1 = o + 1, on1 = o + n + 1, on2 = o + n + 2;
      if (f.winding_a) {
        AddIndices({o, o1, on2, o, on2, on1});
      } else {
        AddIndices({o, on1, on2, o, on2, o1});
      }
    }
  }
}

DiskBuilder::DiskBuilder(int32_t nslice, int32_t nquad) {
  const int32_t s = nslice >= 4 ? nslice : 3;
  // Below 32768 slices the rings are capped so that the total, centre included, stays within
  // 65535: 100 slices allow 655 rings, or 65501 vertices. From 32768 slices on there is a single
  // ring.
  const int32_t ring_limit = nslice < 32768 ? 65534 / s : 1;
  // An nquad of zero or less ends up as one ring.
  const int32_t rings = ring_limit < nquad ? ring_limit : std::max(nquad, 1);
  // The centre fan takes 3 * s indices and each further ring 6 * s. With s = 3 and two rings that
  // is 7 vertices and 27 indices.
  Reserve(size_t(s) * size_t(rings) + 1, size_t(s) * (6 * size_t(rings) - 3), true);

  const Float4 up = UpFrame();
  positions.push_back({0.0f, 0.0f, 0.0f});
  uvs.push_back({0.5f, 0.5f});
  tangents.push_back(up);
  const float dphi = 6.2831855f / static_cast<float>(s);
  for (int32_t q = 1; q <= rings; ++q) {
    const float rho = static_cast<float>(q) / static_cast<float>(rings);
    for (int32_t k = 0; k < s; ++k) {
      const float phi = static_cast<float>(k) * dphi;
      const float x = rho * std::cos(phi), y = rho * std::sin(phi);
      positions.push_back({x, y, 0.0f});
      uvs.push_back({0.5f * x + 0.5f, 0.5f * y + 0.5f});
      tangents.push_back(up);
    }
  }

  for (int32_t k = 0; k < s; ++k) {
    // Vertex 0 is the centre, so the first ring starts at 1. With s = 3 the last triangle is 0, 3,
    // 1.
    const int32_t next = k + 1 < s ? k + 2 : 1;
    AddIndices({0, uint32_t(k + 1), uint32_t(next)});
  }
  for (int32_t q = 1; q < rings; ++q) {
    // First vertices of the inner and outer ring; for s = 3 and q = 1 they are 1 and 4.
    const int32_t i0 = (q - 1) * s + 1, j0 = q * s + 1;
    for (int32_t k = 0; k < s; ++k) {
      const int32_t next = k + 1 == s ? 0 : k + 1;
      const uint32_t a = i0 + k, b = j0 + k, c = j0 + next, d = i0 + next;
      AddIndices({a, b, c, a, c, d});
    }
  }
  bounds_min = {-1.0f, -1.0f, -0.001f};
  bounds_max = {1.0f, 1.0f, 0.001f};
}

}  // namespace kinevo
