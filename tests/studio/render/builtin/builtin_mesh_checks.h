// Shared checks of the built-in mesh tests: array shapes, index ranges and winding.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "studio/render/builtin/builtin_builder.h"

namespace kinevo::testing {

// The normal (third column of the rotation) carried by a packed tangent-frame quaternion.
inline BuiltinBuilder::Float3 NormalOfQuat(const BuiltinBuilder::Float4& q) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  return {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
}

// The indices, whichever their width.
inline std::vector<int> IndicesOf(const BuiltinBuilder& b) {
  std::vector<int> all(b.index_count());
  for (size_t i = 0; i < all.size(); ++i) all[i] = int(b.index(i));
  return all;
}

// Array invariants every builder keeps: indices in the width its vertex count needs (the other
// array empty), each below the vertex count.
inline void ExpectWellFormed(const BuiltinBuilder& b) {
  EXPECT_EQ(b.tangents.size(), b.positions.size());
  EXPECT_TRUE(b.uvs.empty() || b.uvs.size() == b.positions.size());
  const bool wide = b.positions.size() > 65536;
  ASSERT_EQ(b.index_type(), wide ? INDEX_TYPE_U32 : INDEX_TYPE_U16);
  EXPECT_TRUE(wide ? b.indices.empty() : b.wide_indices.empty());
  for (size_t i = 0; i < b.index_count(); ++i) ASSERT_LT(b.index(i), b.positions.size()) << i;
}

// Every non-degenerate triangle turns counter-clockwise seen from the side its vertex normals
// face.
inline void ExpectWindingFollowsNormals(const BuiltinBuilder& b) {
  for (size_t t = 0; t + 2 < b.index_count(); t += 3) {
    const auto& p0 = b.positions[b.index(t)];
    const auto& p1 = b.positions[b.index(t + 1)];
    const auto& p2 = b.positions[b.index(t + 2)];
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    const float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
    if (std::sqrt(face[0] * face[0] + face[1] * face[1] + face[2] * face[2]) < 1e-6f) continue;
    float dot = 0;
    for (int k = 0; k < 3; ++k) {
      const auto n = NormalOfQuat(b.tangents[b.index(t + k)]);
      dot += face[0] * n[0] + face[1] * n[1] + face[2] * n[2];
    }
    ASSERT_GT(dot, 0.0f) << "triangle " << t / 3;
  }
}

}  // namespace kinevo::testing
