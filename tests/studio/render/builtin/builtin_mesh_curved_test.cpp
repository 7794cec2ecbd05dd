// Curved built-in meshes: sphere, dome, tube, cone and the haze band.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/studio/render/builtin/builtin_mesh_checks.h"
#include "studio/render/builtin/builtin_builders.h"

namespace kinevo {
namespace {

using testing::IndicesOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using F3 = BuiltinBuilder::Float3;
using F2 = BuiltinBuilder::Float2;

// The smallest sphere has one ring and two caps, so the whole index list can be written out. A cap
// has one pole vertex per slice, which lets each triangle have its own u at the pole.
TEST(BuiltinSphere, OneStackFourSlices) {
  SphereBuilder sphere(1, 4);
  testing::ExpectWellFormed(sphere);
  testing::ExpectWindingFollowsNormals(sphere);
  // One ring of 4 + 1 vertices plus 4 for each pole gives 13.
  EXPECT_EQ(sphere.positions.size(), 13u);
  // Vertices 5 to 8 are the upper pole and 9 to 12 the lower. The lower cap names its ring
  // vertices in reverse, (9, 1, 0) against (5, 0, 1), to stay counter-clockwise from outside.
  EXPECT_THAT(IndicesOf(sphere),
              ElementsAreArray({5, 0, 1, 6, 1, 2, 7, 2, 3, 8, 3, 4,
                                9, 1, 0, 10, 2, 1, 11, 3, 2, 12, 4, 3}));
  // Ring vertex 3 points straight down y and takes the pole frame of the tangent rule.
  EXPECT_THAT(sphere.positions[3], ElementsAre(FloatNear(0, 1e-6), FloatNear(-1, 1e-6),
                                               FloatNear(0, 1e-6)));
  EXPECT_EQ(sphere.tangents[3], PackedFrameOfNormal(0.0f, -1.0f, 0.0f));
  // The seam vertex repeats the first position with u = 1; pole vertices sit at slice centres.
  EXPECT_EQ(sphere.positions[4], sphere.positions[0]);
  EXPECT_EQ(sphere.uvs[4][0], 1.0f);
  EXPECT_EQ(sphere.positions[5], (F3{0, 0, 1}));
  // Slice centres lie at (i + 0.5) / 4, so the first is 0.125 and the last 0.875.
  EXPECT_EQ(sphere.uvs[5], (F2{0.125f, 0}));
  EXPECT_EQ(sphere.positions[12], (F3{0, 0, -1}));
  EXPECT_EQ(sphere.uvs[12], (F2{0.875f, 1}));
  EXPECT_EQ(sphere.tangents[5], UpFrame());
}

TEST(BuiltinSphere, BodyTrianglesBetweenRings) {
  SphereBuilder sphere(3, 5);
  testing::ExpectWellFormed(sphere);
  testing::ExpectWindingFollowsNormals(sphere);
  EXPECT_EQ(sphere.positions.size(), 3u * 6u + 10u);
  // Thirty triangles: 5 in each cap, and two for each of the 5 slices in both gaps between the
  // three rings.
  EXPECT_EQ(sphere.indices.size(), 6u * 5u * 3u);
  // After the 5 top-cap triangles: (r0+k, r1+k, r1+k+1), (r0+k, r1+k+1, r0+k+1).
  EXPECT_THAT(std::vector<int>(sphere.indices.begin() + 15, sphere.indices.begin() + 21),
              ElementsAre(0, 6, 7, 0, 7, 1));
  // The angle steps are double-precision quotients rounded to float.
  const float dtheta = static_cast<float>(3.141592653589793 / 4.0);
  // Three rings divide the half circle into four steps, so ring 0 lies at 45 degrees. Vertex 6
  // opens ring 1, two steps down, where v is about 0.5.
  EXPECT_EQ(sphere.positions[0][2], std::cos(dtheta));
  EXPECT_EQ(sphere.uvs[6][1], 2.0f * dtheta / 3.1415927f);
}

TEST(BuiltinDome, OneStackAndTheFlips) {
  // The third argument flips u and the fourth flips v. The flips must leave positions, indices and
  // winding alone, so the three domes share the checks below.
  DomeBuilder plain(1, 4, false, false), flip_v(1, 4, false, true), flip_u(1, 4, true, false);
  for (const DomeBuilder* d : {&plain, &flip_v, &flip_u}) {
    testing::ExpectWellFormed(*d);
    testing::ExpectWindingFollowsNormals(*d);
    // One ring of 5 plus 4 pole vertices; a dome has no lower cap.
    EXPECT_EQ(d->positions.size(), 9u);
    EXPECT_THAT(IndicesOf(*d), ElementsAre(5, 0, 1, 6, 1, 2, 7, 2, 3, 8, 3, 4));
  }
  for (int i = 0; i <= 4; ++i) {
    // The last ring lies on the rim at z = 0, where v is 0; it rises to 1 at the pole unless
    // flipped.
    EXPECT_NEAR(plain.positions[i][2], 0.0f, 1e-6);
    EXPECT_NEAR(plain.uvs[i][1], 0.0f, 1e-6);
    EXPECT_NEAR(flip_v.uvs[i][1], 1.0f, 1e-6);
    EXPECT_EQ(plain.uvs[i][0], i / 4.0f);
    EXPECT_EQ(flip_u.uvs[i][0], 1.0f - i / 4.0f);
  }
  EXPECT_EQ(plain.uvs[5], (F2{0.125f, 1}));
  EXPECT_EQ(flip_v.uvs[5], (F2{0.125f, 0}));
  // Flipping u mirrors the slice centre as well: 1 - 0.125 = 0.875.
  EXPECT_EQ(flip_u.uvs[5], (F2{0.875f, 1}));
  // The two domes of a mesh set differ only in their uvs.
  DomeBuilder set_v(3, 7, false, true), set_u(3, 7, true, false);
  EXPECT_EQ(set_v.positions, set_u.positions);
  EXPECT_EQ(set_v.tangents, set_u.tangents);
  EXPECT_EQ(set_v.indices, set_u.indices);
  EXPECT_NE(set_v.uvs, set_u.uvs);
  // Each slice has one cap triangle and two in both gaps between rings, five in all, so 7 slices
  // give 105 indices.
  EXPECT_EQ(set_v.indices.size(), 7u * (6u * 3u - 3u));
}

TEST(BuiltinTube, TwoStacksFourSlices) {
  // Vertices run column by column, bottom to top, with three per column for two stacks. The next
  // column is therefore 3 further on, as the first quad (0, 3, 4, 0, 4, 1) shows.
  TubeBuilder tube(2, 4);
  testing::ExpectWellFormed(tube);
  testing::ExpectWindingFollowsNormals(tube);
  EXPECT_EQ(tube.positions.size(), 15u);
  EXPECT_EQ(tube.indices.size(), 48u);
  EXPECT_THAT(std::vector<int>(tube.indices.begin(), tube.indices.begin() + 6),
              ElementsAre(0, 3, 4, 0, 4, 1));
  EXPECT_EQ(tube.positions[0], (F3{1, 0, -1}));
  EXPECT_EQ(tube.positions[1], (F3{1, 0, 0}));
  EXPECT_EQ(tube.positions[2], (F3{1, 0, 1}));
  // v runs against z: 0 at the top and 1 at the bottom.
  EXPECT_EQ(tube.uvs[2], (F2{0, 0}));
  EXPECT_EQ(tube.uvs[0], (F2{0, 1}));
  // One frame per column; the seam column repeats the first.
  EXPECT_EQ(tube.tangents[0], tube.tangents[2]);
  // Vertex 12 opens the fifth column, which lies on the first but carries u = 1 so that the
  // texture does not wrap back.
  EXPECT_EQ(tube.tangents[12], tube.tangents[0]);
  EXPECT_EQ(tube.uvs[12][0], 1.0f);
}

TEST(BuiltinCone, ApexSlicesAndBands) {
  // Triangles and quads do not share vertices between slices: 3 apex triangles with 3 each and 3
  // band quads with 4 each make 21. The indices are 9 for the apex and 18 for the band.
  ConeBuilder cone(2, 3);
  testing::ExpectWellFormed(cone);
  testing::ExpectWindingFollowsNormals(cone);
  EXPECT_EQ(cone.positions.size(), 21u);
  ASSERT_EQ(cone.indices.size(), 27u);
  const auto idx = IndicesOf(cone);
  EXPECT_THAT(std::vector<int>(idx.begin(), idx.begin() + 9), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_THAT(std::vector<int>(idx.begin() + 9, idx.begin() + 15), ElementsAre(9, 10, 11, 9, 11, 12));
  EXPECT_EQ(cone.positions[2], (F3{0, 0, 1}));
  EXPECT_EQ(cone.tangents[2], UpFrame());
  // The apex takes the u of its slice's centre, 0.5 / 3 = 1/6.
  EXPECT_EQ(cone.uvs[2], (F2{1.0f / 6.0f, 0}));
  // First band quad: A and B at radius 1 (z = 0), C and D at radius 0.5.
  EXPECT_EQ(cone.positions[9], (F3{1, 0, 0}));
  EXPECT_NEAR(cone.positions[10][2], 0.0f, 1e-6);
  EXPECT_NEAR(cone.positions[11][2], 0.5f, 1e-6);
  EXPECT_EQ(cone.positions[12], (F3{0.5f, 0, 0.5f}));
  EXPECT_EQ(cone.uvs[12], (F2{0, 0.5f}));
  // Radius and height are both 1, so the side slopes at 45 degrees and its normal has equal x and
  // z parts.
  EXPECT_EQ(cone.tangents[9], PackedFrameOfNormal(0.70710677f, 0, 0.70710677f));

  // With one stack there are no bands, and the apex triangles reach down to the base at radius 1.
  ConeBuilder apex_only(1, 5);
  testing::ExpectWindingFollowsNormals(apex_only);
  EXPECT_EQ(apex_only.positions.size(), 15u);
  EXPECT_EQ(apex_only.indices.size(), 15u);
  EXPECT_EQ(apex_only.positions[0], (F3{1, 0, 0}));
}

// Three rings of three vertices. There is no seam column: the last quad returns to the start of
// its ring, as in (5, 3, 6, 5, 6, 8).
TEST(BuiltinHaze, ThreeRingsWithoutBounds) {
  HazeBuilder haze(2);
  testing::ExpectWellFormed(haze);
  EXPECT_EQ(haze.positions.size(), 9u);
  // Two bands of three quads with 6 indices each.
  EXPECT_EQ(haze.indices.size(), 36u);
  for (int i = 0; i < 9; ++i) {
    // u is 1 on the middle ring and 0 on the outer two, while v is simply the height.
    EXPECT_EQ(haze.uvs[i][0], i / 3 == 1 ? 1.0f : 0.0f);
    EXPECT_EQ(haze.uvs[i][1], haze.positions[i][2]);
    // The identity frame's normal points up z, at right angles to the wall, so the shared winding
    // check cannot be used and the loop below tests the direction itself.
    EXPECT_EQ(haze.tangents[i], kIdentityQuat);
  }
  EXPECT_EQ(haze.positions[3], (F3{1, 0, 0.5f}));
  EXPECT_THAT(std::vector<int>(haze.indices.begin(), haze.indices.begin() + 6),
              ElementsAre(0, 1, 4, 0, 4, 3));
  EXPECT_THAT(std::vector<int>(haze.indices.end() - 6, haze.indices.end()),
              ElementsAre(5, 3, 6, 5, 6, 8));
  // Equal corners give a box without extent.
  EXPECT_EQ(haze.bounds_min, haze.bounds_max);
  // Counter-clockwise seen from outside the cylinder.
  for (size_t t = 0; t < haze.indices.size(); t += 3) {
    const auto& a = haze.positions[haze.indices[t]];
    const auto& b = haze.positions[haze.indices[t + 1]];
    const auto& c = haze.positions[haze.indices[t + 2]];
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float nx = e1[1] * e2[2] - e1[2] * e2[1], ny = e1[2] * e2[0] - e1[0] * e2[2];
    // The corner sum is three times the triangle's centre. A positive product of its x and y with
    // the face normal means the face looks away from the axis.
    EXPECT_GT(nx * (a[0] + b[0] + c[0]) + ny * (a[1] + b[1] + c[1]), 0.0f) << t / 3;
  }
}

}  // namespace
}  // namespace kinevo
