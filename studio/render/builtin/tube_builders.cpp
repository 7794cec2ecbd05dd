/*
 * Generates the sides of the tube and the cone in two different layouts. The tube is a grid stored
 * column by column, whose neighbouring quads share vertices. The cone emits separate triangles
 * around the apex, then separate quads band by band, and its index loops depend on that order.
 */
#include "studio/render/builtin/tube_builders.h"

#include <cmath>

#include "studio/render/builtin/angle_steps.h"

namespace kinevo {

TubeBuilder::TubeBuilder(int32_t nstack, int32_t nslice) {
  const int32_t S = AtLeastOne(nstack), L = AtLeastOne(nslice);
  Reserve(size_t(L + 1) * size_t(S + 1), 6 * size_t(L) * size_t(S), true);
  const float dphi = BuiltinAngleStep(kBuiltinTwoPi, L);
  const float dz = 2.0f / static_cast<float>(S);
  for (int32_t s = 0; s <= L; ++s) {
    const float phi = static_cast<float>(s % L) * dphi;
    const float c = std::cos(phi), sn = std::sin(phi);
    const Float4 frame = PackedFrameOfNormal(c, sn, 0.0f);
    const float u = static_cast<float>(s) / static_cast<float>(L);
    for (int32_t k = 0; k <= S; ++k) {
      // Height above the bottom rim, 0 to 2, so v runs from 1 at the bottom to 0 at the top.
      const float z = static_cast<float>(k) * dz;
      positions.push_back({c, sn, z - 1.0f});
      uvs.push_back({u, 1.0f - 0.5f * z});
      tangents.push_back(frame);
    }
  }
  for (int32_t s = 0; s < L; ++s) {
    const int32_t r0 = s * (S + 1), r1 = r0 + S + 1;
    for (int32_t k = 0; k < S; ++k) {
      // b and c lie one column on, c and d one stack up: with S = 1 the first quad is 0, 2, 3 and
      // 0, 3, 1.
      const uint32_t a = r0 + k, b = r1 + k, c = r1 + k + 1, d = r0 + k + 1;
      AddIndices({a, b, c, a, c, d});
    }
  }
  bounds_min = {-1.0f, -1.0f, -1.0f};
  bounds_max = {1.0f, 1.0f, 1.0f};
}

// Height falls as fast as the radius grows, so the normal leans equally outwards and up: 1/sqrt(2)
// each.
void ConeBuilder::AddVertex(float phi, float radius, float u, float v) {
  const float c = std::cos(phi), s = std::sin(phi);
  positions.push_back({radius * c, radius * s, 1.0f - radius});
  tangents.push_back(PackedFrameOfNormal(0.70710677f * c, 0.70710677f * s, 0.70710677f));
  uvs.push_back({u, v});
}

ConeBuilder::ConeBuilder(int32_t nstack, int32_t nslice) {
  const int32_t S = AtLeastOne(nstack), L = AtLeastOne(nslice);
  const size_t bands = size_t(S - 1);
  Reserve(3 * size_t(L) + 4 * size_t(L) * bands, 3 * size_t(L) + 6 * size_t(L) * bands, true);
  const float dphi = BuiltinAngleStep(kBuiltinTwoPi, L);
  const float dr = 1.0f / static_cast<float>(S);
  const float fl = static_cast<float>(L);
  for (int32_t k = 0; k < L; ++k) {
    const float u0 = static_cast<float>(k) / fl, u1 = static_cast<float>(k + 1) / fl;
    AddVertex(static_cast<float>(k) * dphi, dr, u0, dr);
    AddVertex(static_cast<float>(k + 1) * dphi, dr, u1, dr);
    positions.push_back({0.0f, 0.0f, 1.0f});
    tangents.push_back(UpFrame());
    uvs.push_back({(u0 + u1) * 0.5f, 0.0f});
  }
  for (int32_t q = 1; q < S; ++q) {
    const float r0 = static_cast<float>(q) * dr, r1 = static_cast<float>(q + 1) * dr;
    for (int32_t l = 0; l < L; ++l) {
      const float phi0 = static_cast<float>(l) * dphi, phi1 = static_cast<float>(l + 1) * dphi;
      const float u0 = static_cast<float>(l) / fl, u1 = static_cast<float>(l + 1) / fl;
      AddVertex(phi0, r1, u0, r1);
      AddVertex(phi1, r1, u1, r1);
      AddVertex(phi1, r0, u1, r0);
      AddVertex(phi0, r0, u0, r0);
    }
  }
  // The apex triangles were pushed in drawing order, so their indices just count up; the bands
  // follow in groups of four. With S = 2 and L = 4, vertices 0 to 11 are triangles and 12 to 27
  // quads.
  for (int32_t i = 0; i < 3 * L; ++i) AddIndex(uint32_t(i));
  for (size_t b = 3 * size_t(L); b < positions.size(); b += 4) {
    const uint32_t v0 = uint32_t(b);
    AddIndices({v0, v0 + 1, v0 + 2, v0, v0 + 2, v0 + 3});
  }
  bounds_min = {-1.0f, -1.0f, 0.0f};
  bounds_max = {1.0f, 1.0f, 1.0f};
}

}  // namespace kinevo
