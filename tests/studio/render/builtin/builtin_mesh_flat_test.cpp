// Line and flat built-in meshes: vertex order, index lists and counts.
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

// Pins the line, line box, triangle, plane, box and disk builders by constructing each with small
// counts and comparing its arrays with literal values. The constructor does all the work: it fills
// positions, uvs, tangents, indices and bounds, and a test only reads them afterwards. Values that
// rounding or quaternion packing can disturb go through Near3 or FloatNear. Index lists are
// compared number by number, so a change of vertex order breaks them even when the shape stays the
// same.
MATCHER_P(Near3, expected, "") {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(arg[k] - expected[k]) > 1e-4f) return false;  // the packing bias moves normals
  }
  return true;
}

TEST(BuiltinFrames, UpFrameAndLineTangents) {
  EXPECT_THAT(UpFrame(), ElementsAre(FloatNear(0, 1e-6), FloatNear(0, 1e-6),
                                     FloatNear(0.7071068f, 1e-6), FloatNear(-0.7071068f, 1e-6)));
  LineBuilder line;
  for (const auto& q : line.tangents) EXPECT_EQ(q, kIdentityQuat);
}

TEST(BuiltinLines, LineAndLineBox) {
  LineBuilder line;
  EXPECT_EQ(line.primitive_type, MESH_PRIMITIVE_TYPE_LINES);
  EXPECT_THAT(line.positions, ElementsAre(F3{0, 0, 0}, F3{0, 0, 1}));
  EXPECT_THAT(IndicesOf(line), ElementsAre(0, 1));
  EXPECT_TRUE(line.uvs.empty());
  EXPECT_EQ(line.bounds_max, (F3{0, 0, 1}));

  LineBoxBuilder box;
  testing::ExpectWellFormed(box);
  EXPECT_EQ(box.primitive_type, MESH_PRIMITIVE_TYPE_LINES);
  // An ASSERT, because the lines below read up to element 7 and must not run on a shorter vector.
  ASSERT_EQ(box.positions.size(), 8u);
  // A corner's number holds one bit per axis: bit 0 sets x to +1, bit 1 sets y and bit 2 sets z.
  // Corner 2 is therefore (-1, 1, -1).
  EXPECT_EQ(box.positions[0], (F3{-1, -1, -1}));
  EXPECT_EQ(box.positions[1], (F3{1, -1, -1}));
  EXPECT_EQ(box.positions[2], (F3{-1, 1, -1}));
  EXPECT_EQ(box.positions[7], (F3{1, 1, 1}));
  // Twelve edges as index pairs: the loop 0-1-3-2 at z = -1, the loop 4-5-7-6 at z = +1, then the
  // four edges along z, whose ends differ by 4.
  EXPECT_THAT(IndicesOf(box), ElementsAreArray({0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4,
                                                2, 6, 3, 7, 0, 4, 1, 5}));
  EXPECT_TRUE(box.uvs.empty());
  EXPECT_EQ(box.bounds_min, (F3{-1, -1, -1}));
}

TEST(BuiltinFlat, Triangle) {
  TriangleBuilder tri;
  testing::ExpectWellFormed(tri);
  testing::ExpectWindingFollowsNormals(tri);
  EXPECT_EQ(tri.primitive_type, MESH_PRIMITIVE_TYPE_TRIANGLES);
  EXPECT_THAT(tri.positions, ElementsAre(F3{0, 0, 0}, F3{1, 0, 0}, F3{0, 1, 0}));
  // v runs against y: the corner at y = 0 has v = 1 and the one at y = 1 has v = 0.
  EXPECT_THAT(tri.uvs, ElementsAre(F2{0, 1}, F2{1, 1}, F2{0, 0}));
  EXPECT_THAT(IndicesOf(tri), ElementsAre(0, 1, 2));
  // The mesh has no depth of its own, so the bounds are padded by 0.001 on both sides in z.
  EXPECT_EQ(tri.bounds_min, (F3{0, 0, -0.001f}));
  EXPECT_EQ(tri.bounds_max, (F3{1, 1, 0.001f}));
}

TEST(BuiltinFlat, PlaneOfOneQuad) {
  PlaneBuilder plane(1);
  testing::ExpectWellFormed(plane);
  testing::ExpectWindingFollowsNormals(plane);
  // y varies fastest, so the vertex at column i and row j is number i * (nquad + 1) + j.
  EXPECT_THAT(plane.positions, ElementsAre(F3{-1, -1, 0}, F3{-1, 1, 0}, F3{1, -1, 0}, F3{1, 1, 0}));
  EXPECT_THAT(IndicesOf(plane), ElementsAre(0, 2, 3, 0, 3, 1));
  for (const auto& q : plane.tangents) EXPECT_EQ(q, UpFrame());
  EXPECT_EQ(plane.bounds_min, (F3{-1, -1, -0.001f}));
}

TEST(BuiltinFlat, PlaneOfFourQuads) {
  PlaneBuilder plane(4);
  testing::ExpectWindingFollowsNormals(plane);
  EXPECT_EQ(plane.positions.size(), 25u);
  EXPECT_EQ(plane.indices.size(), 96u);
  // With 5 vertices a column, vertex 6 is i = 1, j = 1. The step is 2 / 4 = 0.5, which gives -1 +
  // 0.5 on both axes, u = 0.25 and v = 1 - 0.25.
  EXPECT_THAT(plane.positions[6], Near3(F3{-0.5f, -0.5f, 0}));
  EXPECT_THAT(plane.uvs[6], ElementsAre(FloatNear(0.25f, 1e-6), FloatNear(0.75f, 1e-6)));
}

TEST(BuiltinFlat, BoxOfOneQuad) {
  BoxBuilder box(1);
  testing::ExpectWellFormed(box);
  testing::ExpectWindingFollowsNormals(box);
  EXPECT_EQ(box.nquad, 1);
  EXPECT_EQ(box.step, 2.0f);
  // Faces share no vertices, since each needs its own normal at a corner: 6 faces of 4 make 24.
  EXPECT_EQ(box.positions.size(), 24u);
  ASSERT_EQ(box.indices.size(), 36u);
  const auto idx = IndicesOf(box);
  // Opposite faces have the same grid but mirrored index order, so that both wind outwards: 0, 1,
  // 3 on y = +1 against 4, 6, 7 on y = -1.
  EXPECT_THAT(std::vector<int>(idx.begin(), idx.begin() + 6), ElementsAre(0, 1, 3, 0, 3, 2));
  EXPECT_THAT(std::vector<int>(idx.begin() + 6, idx.begin() + 12), ElementsAre(4, 6, 7, 4, 7, 5));
  // Face 0 is y = +1 with p_i on x and p_j on z; face 2 is x = +1.
  EXPECT_EQ(box.positions[1], (F3{-1, 1, 1}));
  EXPECT_EQ(box.positions[9], (F3{1, -1, 1}));
  EXPECT_EQ(box.uvs[1], (F2{0, 0}));
  EXPECT_EQ(box.uvs[2], (F2{1, 1}));
}

TEST(BuiltinFlat, BoxFacesShareOneFramePerFace) {
  BoxBuilder box(3);
  testing::ExpectWindingFollowsNormals(box);
  // Three quads a side need (3 + 1) * (3 + 1) vertices, stored face after face.
  const size_t per_face = 16;
  ASSERT_EQ(box.positions.size(), 6 * per_face);
  EXPECT_EQ(box.indices.size(), 36u * 9u);
  const F3 normals[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int face = 0; face < 6; ++face) {
    const auto expected = PackedFrameOfNormal(normals[face][0], normals[face][1], normals[face][2]);
    for (size_t v = 0; v < per_face; ++v) {
      ASSERT_EQ(box.tangents[face * per_face + v], expected) << "face " << face;
    }
    EXPECT_THAT(testing::NormalOfQuat(expected), Near3(normals[face]));
  }
}

TEST(BuiltinFlat, DiskOfTooFewSlicesUsesThree) {
  DiskBuilder two(2, 1), three(3, 1);
  testing::ExpectWellFormed(two);
  testing::ExpectWindingFollowsNormals(two);
  EXPECT_EQ(two.positions.size(), 4u);
  // A fan around the centre, vertex 0; the last triangle returns to vertex 1 instead of repeating
  // it.
  EXPECT_THAT(IndicesOf(two), ElementsAre(0, 1, 2, 0, 2, 3, 0, 3, 1));
  EXPECT_EQ(two.positions, three.positions);
  EXPECT_EQ(two.uvs, three.uvs);
  EXPECT_EQ(two.indices, three.indices);
  EXPECT_EQ(two.uvs[0], (F2{0.5f, 0.5f}));
  EXPECT_EQ(two.positions[1], (F3{1, 0, 0}));
}

TEST(BuiltinFlat, DiskRingsAndCaps) {
  struct Case {
    int nslice, nquad;
    size_t vertices, indices;
  };
  // The innermost ring is s triangles and each further ring s quads, hence 3s + 6s(R - 1) = s(6R -
  // 3) indices. For 100 slices, 65534 / 100 gives 655 rings and 65501 vertices.
  const Case cases[] = {
      {4, 2, 9, 36},                 // rings as asked: s*R + 1, s*(6R - 3)
      {8, 0, 9, 24},                 // at least one ring
      {100, 1000, 65501, 100 * (6 * 655 - 3)},  // rings capped at 65534 / 100
      {40000, 5, 40001, 120000},     // from 32768 slices on: one ring
  };
  for (const Case& c : cases) {
    DiskBuilder disk(c.nslice, c.nquad);
    EXPECT_EQ(disk.positions.size(), c.vertices) << c.nslice << "," << c.nquad;
    EXPECT_EQ(disk.indices.size(), c.indices) << c.nslice << "," << c.nquad;
    EXPECT_EQ(disk.uvs.size(), c.vertices);
    if (c.vertices <= 65536) {
      testing::ExpectWellFormed(disk);
    }
  }
  DiskBuilder disk(4, 2);
  testing::ExpectWindingFollowsNormals(disk);
  // The second ring starts at 1 + s; its first vertex lies on the unit circle.
  EXPECT_THAT(disk.positions[1], Near3(F3{0.5f, 0, 0}));
  EXPECT_THAT(disk.positions[5], Near3(F3{1, 0, 0}));
  // The 12 indices skipped are the inner fan of 4 triangles. The first quad then joins vertices 1
  // and 2 to 5 and 6 on the outer ring.
  EXPECT_THAT(std::vector<int>(disk.indices.begin() + 12, disk.indices.begin() + 18),
              ElementsAre(1, 5, 6, 1, 6, 2));
  // The last quad wraps both rings, from 4 back to 1 and from 8 back to 5.
  EXPECT_THAT(std::vector<int>(disk.indices.end() - 6, disk.indices.end()),
              ElementsAre(4, 8, 5, 4, 5, 1));
}

}  // namespace
}  // namespace kinevo
