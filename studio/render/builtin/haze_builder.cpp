/*
 * Generates three rings of vertices and joins neighbouring rings with two triangles per slice. The
 * index arithmetic relies on the rings being stored one after another.
 */
#include "studio/render/builtin/haze_builder.h"

#include <cmath>

namespace kinevo {

HazeBuilder::HazeBuilder(int32_t nslice) {
  const int32_t n = nslice >= 4 ? nslice : 3;
  // Two bands of n quads take 2 * 6 * n indices: n = 4 gives 12 vertices and 48 indices.
  Reserve(3 * size_t(n), 12 * size_t(n), true);
  // The middle ring carries u = 1 so the haze material can fade towards both edges.
  constexpr float kRingZ[3] = {0.0f, 0.5f, 1.0f};
  constexpr float kRingU[3] = {0.0f, 1.0f, 0.0f};
  const float step = 6.2831855f / static_cast<float>(n);
  for (int k = 0; k < 3; ++k) {
    for (int32_t i = 0; i < n; ++i) {
      const float alpha = static_cast<float>(i) * step;
      positions.push_back({std::cos(alpha), std::sin(alpha), kRingZ[k]});
      uvs.push_back({kRingU[k], kRingZ[k]});
      tangents.push_back(kIdentityQuat);
    }
  }
  for (int32_t g = 0; g < 2; ++g) {
    const int32_t b0 = g * n, b1 = (g + 1) * n;
    for (int32_t i = 0; i < n; ++i) {
      // The last slice closes on the ring's first vertex.
      const int32_t next = i + 1 == n ? 0 : i + 1;
      const uint32_t a = b0 + i, b = b0 + next, c = b1 + next, d = b1 + i;
      AddIndices({a, b, c, a, c, d});
    }
  }
}

}  // namespace kinevo
