/*
 * Checks the tangent frame derived from a normal alone, first as tangent and bitangent vectors and
 * then packed into a quaternion, and the index lists made for unindexed and wireframe meshes. The
 * frame tests centre on normals near -y, where the general formula divides by almost zero and a
 * fixed frame takes over.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "studio/render/mesh_indices.h"
#include "studio/render/tangent_frame.h"

namespace {

using kinevo::TangentBasisOfNormal;
using kinevo::TangentQuatOfNormal;

// Rotates v by the unit quaternion q = (x, y, z, w).
void Rotate(const float q[4], const float v[3], float out[3]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  // With u = (x, y, z), t is 2 (u × v) and the result is v + w t + u × t. This equals the full
  // quaternion product only when q has unit length.
  const float t[3] = {2 * (y * v[2] - z * v[1]), 2 * (z * v[0] - x * v[2]),
                      2 * (x * v[1] - y * v[0])};
  out[0] = v[0] + w * t[0] + (y * t[2] - z * t[1]);
  out[1] = v[1] + w * t[1] + (z * t[0] - x * t[2]);
  out[2] = v[2] + w * t[2] + (x * t[1] - y * t[0]);
}

// A normal with the tangent and bitangent expected for it.
struct BasisCase {
  float n[3];
  float t[3];
  float b[3];
};

TEST(TangentFrame, BasisOfNormalsIncludingTheCaseNearMinusY) {
  const BasisCase cases[] = {
      {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}},
      // y just below the threshold -0.99999988 takes the fixed frame too.
      {{0, -0.99999994f, 0}, {-1, 0, 0}, {0, 0, -1}},
      {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
      {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
  };
  for (const BasisCase& c : cases) {
    const auto basis = TangentBasisOfNormal(c.n);
    for (int i = 0; i < 3; ++i) {
      // The float comparison scales with the values, so near 0 it would reject harmless rounding.
      // Adding 1 to both sides makes the tolerance absolute there, though an expected -1 becomes 0
      // and has to be met exactly.
      EXPECT_FLOAT_EQ(basis.t[i] + 1, c.t[i] + 1) << "n.y=" << c.n[1] << " t[" << i << "]";
      EXPECT_FLOAT_EQ(basis.b[i] + 1, c.b[i] + 1) << "n.y=" << c.n[1] << " b[" << i << "]";
    }
  }
}

TEST(TangentFrame, AtTheThresholdTheGeneralRuleStillApplies) {
  // -0.99999988 itself is not below the threshold: k = 1 / (1 + y) is large but finite.
  const float n[3] = {0, -0.9999999f, 0};
  // The literal rounds to -(1 - 2^-23), so 1 + y is 2^-23 and k is 8388608. The tangent still
  // points along +z, not along the fixed frame's -x.
  const auto basis = TangentBasisOfNormal(n);
  EXPECT_FLOAT_EQ(basis.t[2], 1.0f);
  EXPECT_FLOAT_EQ(basis.b[0], 1.0f);
}

TEST(TangentFrame, UpFramePacksToTheKnownQuaternion) {
  const float n[3] = {0, 0, 1};
  float q[4];
  TangentQuatOfNormal(n, q);
  EXPECT_NEAR(q[0], 0.0f, 1e-6f);
  EXPECT_NEAR(q[1], 0.0f, 1e-6f);
  EXPECT_NEAR(q[2], 0.7071068f, 1e-6f);
  // q and -q are the same rotation, so the negative w pins the sign as well as the turn.
  EXPECT_NEAR(q[3], -0.7071068f, 1e-6f);
}

TEST(TangentFrame, PackedQuaternionRotatesZOntoTheNormalAndKeepsWAwayFromZero) {
  const float normals[][3] = {{0, 1, 0},
                              {0, -1, 0},
                              {0.6f, 0.8f, 0},
                              {0, 0.6f, -0.8f},
                              {-0.48f, 0.6f, 0.64f},
                              {0.36f, -0.48f, 0.8f},
                              {1, 0, 0},
                              {0, 0, -1}};
  for (const auto& n : normals) {
    float q[4];
    TangentQuatOfNormal(n, q);
    EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-5f);
    // 1/32767 is the smallest step of a signed 16-bit normalised value. A smaller w would round to
    // 0 when packed and lose its sign.
    EXPECT_GE(std::fabs(q[3]), 1.0f / 32767.0f - 1e-9f);
    // The w floor of 1/32767 tilts the frame by up to about 4e-5.
    const float z[3] = {0, 0, 1};
    float rotated[3];
    Rotate(q, z, rotated);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rotated[i], n[i], 1e-4f) << n[0] << "," << n[1];
  }
}

TEST(MeshIndices, IdentityIndicesWrapAt16Bits) {
  std::vector<uint16_t> small(65538);
  // The buffer is two entries longer than the 16-bit range, so index 65536 wraps to 0 and 65537 to
  // 1.
  kinevo::FillIdentityIndices(small.data(), int64_t(small.size()), INDEX_TYPE_U16);
  EXPECT_EQ(small[1], 1);
  EXPECT_EQ(small[65535], 65535);
  EXPECT_EQ(small[65536], 0);
  EXPECT_EQ(small[65537], 1);
  std::vector<uint32_t> wide(65538);
  kinevo::FillIdentityIndices(wide.data(), int64_t(wide.size()), INDEX_TYPE_U32);
  EXPECT_EQ(wide[65537], 65537u);
}

TEST(MeshIndices, WireframeDrawsEachWholeTriangleAndIgnoresTheRest) {
  const uint32_t triangles[] = {0, 1, 2, 3, 4, 5, 6, 7};  // two triangles and two leftovers
  // Each triangle a, b, c becomes the lines ab, bc, ca. Two triangles fill 12 entries, and the
  // last four must keep the 99.
  std::vector<uint32_t> lines(16, 99);
  kinevo::FillWireframeIndices(triangles, 8, INDEX_TYPE_U32, lines.data());
  const std::vector<uint32_t> expected = {0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 3, 99, 99, 99, 99};
  EXPECT_EQ(lines, expected);

  const uint16_t one[] = {7, 8, 9};
  uint16_t out[6] = {};
  kinevo::FillWireframeIndices(one, 3, INDEX_TYPE_U16, out);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{7, 8, 8, 9, 9, 7}));
}

}  // namespace
