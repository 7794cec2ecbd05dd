/*
 * Checks the triangles and material segments made from small hand-built flexes, whose every vertex
 * position can be worked out on paper. Each test builds a flex, asks for its segments, its mesh or
 * both, and reads single vertices by their place in the draw order. That order is what the indices
 * rest on: within a segment, a front and a back triangle for each element come first, then two
 * triangles for each boundary edge. A vertex holds three position floats, four frame floats and,
 * if the flex has them, two texture coordinates.
 */
#include "studio/scene/flex_mesh_data.h"

#include <cmath>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/scene/triangle_frame.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

using ::testing::ElementsAre;
using testing::Flex;
using testing::FlexSpec;
using ::testing::FloatNear;
using ::testing::IsEmpty;
using testing::MakeFlex;
using ::testing::Pointwise;
using testing::Square;

using kinevo::testing::Vec;

// Expected frames come from the same function as the triangle frames header offers, as a vector,
// so that they compare with the four floats read from a vertex.
std::vector<float> FrameOf(float x, float y, float z) {
  const float n[3] = {x, y, z};
  const TangentFrame q = FrameOfNormal(n);
  return {q.begin(), q.end()};
}

TEST(FlexMesh, SquareWithOneMaterialIsOneSegmentWithThickness) {
  Flex flex = MakeFlex(Square({4, 4}));
  // The fields are material, first vertex and vertex count: 2 elements x 6 + 4 boundary edges x 6
  // = 36.
  EXPECT_THAT(FlexMaterialSegments(flex.m.get(), 0), ElementsAre(::testing::FieldsAre(4, 0, 36)));
  InterleavedMeshData mesh;
  ASSERT_TRUE(MakeFlexMeshData(flex.m.get(), flex.d.get(), 0, &mesh));
  EXPECT_EQ(mesh.vertex_count, 36) << "6 per element and 6 per boundary edge";
  EXPECT_EQ(mesh.config.max_indices, 36);
  // There is no index array: corners shared by triangles are repeated in draw order, and
  // max_indices equals the vertex count.
  EXPECT_EQ(mesh.data.indices, nullptr);
  // Element 0: front (0, 1, 2) at +r, back (0, 2, 1) at -r.
  EXPECT_THAT(Vec(mesh.Vertex(0), 3), Pointwise(FloatNear(1e-6), {0.0f, 0.0f, 0.1f}));
  // Vertex 4 is the second corner of the back triangle (0, 2, 1), hence flex vertex 2 on the lower
  // side.
  EXPECT_THAT(Vec(mesh.Vertex(4), 3), Pointwise(FloatNear(1e-6), {1.0f, 1.0f, -0.1f}));
  EXPECT_EQ(Vec(mesh.Vertex(0) + 3, 4), FrameOf(0, 0, 1));
  EXPECT_EQ(Vec(mesh.Vertex(3) + 3, 4), FrameOf(0, 0, -1)) << "the back uses negated normals";
  // The first side of edge (0, 1) after both elements: a+, b-, b+, facing -y.
  EXPECT_THAT(Vec(mesh.Vertex(12), 3), Pointwise(FloatNear(1e-6), {0.0f, 0.0f, 0.1f}));
  EXPECT_THAT(Vec(mesh.Vertex(13), 3), Pointwise(FloatNear(1e-6), {1.0f, 0.0f, -0.1f}));
  EXPECT_EQ(Vec(mesh.Vertex(12) + 3, 4), FrameOf(0, -1, 0));
  // Vertex 15 opens the second triangle of the same side, which must face the same way as the
  // first.
  EXPECT_EQ(Vec(mesh.Vertex(15) + 3, 4), FrameOf(0, -1, 0));
  // The sheet lies in z = 0, so the z bounds come from the radius alone.
  EXPECT_THAT(Vec(mesh.data.bounds_min, 3), Pointwise(FloatNear(1e-6), {0.0f, 0.0f, -0.1f}));
  EXPECT_THAT(Vec(mesh.data.bounds_max, 3), Pointwise(FloatNear(1e-6), {1.0f, 1.0f, 0.1f}));
}

TEST(FlexMesh, TwoMaterialsGiveSegmentsInOrderOfFirstAppearance) {
  // Each material gets one element and two edges, 6 + 2 x 6 = 18 vertices, so the second segment
  // starts at 18.
  Flex flex = MakeFlex(Square({7, 5}));
  // Edges (0,1) and (1,2) lie in element 0, edges (2,3) and (3,0) in element 1.
  EXPECT_THAT(FlexMaterialSegments(flex.m.get(), 0),
              ElementsAre(::testing::FieldsAre(7, 0, 18), ::testing::FieldsAre(5, 18, 18)));
  InterleavedMeshData mesh;
  ASSERT_TRUE(MakeFlexMeshData(flex.m.get(), flex.d.get(), 0, &mesh));
  // Material 5 starts with element 1's front triangle (0, 2, 3).
  EXPECT_THAT(Vec(mesh.Vertex(18), 3), Pointwise(FloatNear(1e-6), {0.0f, 0.0f, 0.1f}));
  EXPECT_THAT(Vec(mesh.Vertex(19), 3), Pointwise(FloatNear(1e-6), {1.0f, 1.0f, 0.1f}));
  EXPECT_THAT(Vec(mesh.Vertex(20), 3), Pointwise(FloatNear(1e-6), {0.0f, 1.0f, 0.1f}));
  // Its first side is edge (2, 3): from (1, 1, +r).
  EXPECT_THAT(Vec(mesh.Vertex(24), 3), Pointwise(FloatNear(1e-6), {1.0f, 1.0f, 0.1f}));
}

TEST(FlexMesh, FlatShadingSharesOneFramePerTriangle) {
  FlexSpec spec = Square({0, 0});
  // Index 8 is 3 x 2 + 2, the z of vertex 2.
  spec.positions[8] = 0.5;  // lift vertex 2: the two elements are no longer coplanar
  spec.flat = true;
  Flex flex = MakeFlex(spec);
  InterleavedMeshData mesh;
  ASSERT_TRUE(MakeFlexMeshData(flex.m.get(), flex.d.get(), 0, &mesh));
  // Covers the front and back triangles of both elements, vertices 0 to 11; the sides after them
  // are not looked at.
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(Vec(mesh.Vertex(3 * t) + 3, 4), Vec(mesh.Vertex(3 * t + 1) + 3, 4)) << t;
    EXPECT_EQ(Vec(mesh.Vertex(3 * t) + 3, 4), Vec(mesh.Vertex(3 * t + 2) + 3, 4)) << t;
  }
  EXPECT_NE(Vec(mesh.Vertex(0) + 3, 4), Vec(mesh.Vertex(3) + 3, 4)) << "the back is turned";
}

TEST(FlexMesh, VolumeFlexIsItsShellPushedOutByTheRadius) {
  FlexSpec spec;
  spec.dim = 3;
  spec.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  spec.elements = {0, 1, 2, 3};
  spec.materials = {0};
  // Four faces of three corners give the 12 vertices expected below, with no back triangles or
  // sides added.
  spec.shells = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};  // outward faces
  spec.radius = 0.05;
  Flex flex = MakeFlex(spec);
  EXPECT_THAT(FlexMaterialSegments(flex.m.get(), 0), ElementsAre(::testing::FieldsAre(0, 0, 12)));
  InterleavedMeshData mesh;
  ASSERT_TRUE(MakeFlexMeshData(flex.m.get(), flex.d.get(), 0, &mesh));
  EXPECT_EQ(mesh.vertex_count, 12);
  // Vertex 3 (0, 0, 1) moves along the mean of the normals of faces (0,1,3), (0,3,2), (1,2,3).
  const float* top = mesh.Vertex(5);
  // Mesh vertex 5 is the last corner of the second face (0, 1, 3), so it is flex vertex 3. The
  // distance check alone would also pass for a move inwards, which the next check rules out.
  EXPECT_NEAR(std::hypot(top[0], top[1], top[2] - 1), 0.05, 1e-6);
  EXPECT_GT(top[2], 1.0f);
}

TEST(FlexMesh, TextureCoordinatesWidenTheVertex) {
  FlexSpec spec = Square({0, 0});
  spec.texcoords = {0, 0, 1, 0, 1, 1, 0, 1};
  Flex flex = MakeFlex(spec);
  InterleavedMeshData mesh;
  ASSERT_TRUE(MakeFlexMeshData(flex.m.get(), flex.d.get(), 0, &mesh));
  EXPECT_EQ(mesh.floats_per_vertex, 9);
  EXPECT_EQ(mesh.config.num_attributes, 3);
  // The third attribute starts after 3 + 4 floats of 4 bytes, at byte 28 of the interleaved
  // vertex.
  EXPECT_EQ(static_cast<const uint8_t*>(mesh.data.vertex_data[2]) - mesh.vertices.get(), 28);
  EXPECT_THAT(Vec(mesh.Vertex(4) + 7, 2), ElementsAre(1, 1)) << "back triangle: a, c, b";
  // Vertex 13 is b- of edge (0, 1), so it carries the coordinates of flex vertex 1.
  EXPECT_THAT(Vec(mesh.Vertex(13) + 7, 2), ElementsAre(1, 0)) << "side 1: uv(a), uv(b), uv(b)";

  Flex plain = MakeFlex(Square({0, 0}));
  InterleavedMeshData without;
  ASSERT_TRUE(MakeFlexMeshData(plain.m.get(), plain.d.get(), 0, &without));
  EXPECT_EQ(without.floats_per_vertex, 7);
  EXPECT_EQ(without.config.num_attributes, 2);
}

// Two kinds of failure are told apart: a dimension that cannot be drawn still yields a segment,
// though an empty one, while a malformed flex yields no segments at all.
TEST(FlexMesh, UnsupportedDimensionAndMalformedFlexesAreReported) {
  ErrorCapture errors;
  FlexSpec line;
  line.dim = 1;
  line.positions = {0, 0, 0, 1, 0, 0};
  line.elements = {0, 1};
  line.materials = {0};
  Flex flex = MakeFlex(line);
  InterleavedMeshData mesh;
  EXPECT_FALSE(MakeFlexMeshData(flex.m.get(), flex.d.get(), 0, &mesh));
  EXPECT_EQ(mesh.vertex_count, 0);
  EXPECT_THAT(FlexMaterialSegments(flex.m.get(), 0), ElementsAre(::testing::FieldsAre(0, 0, 0)));

  FlexSpec bad = Square({0, 0});
  // Entry 4 is the second corner of element 1; the square has only vertices 0 to 3, so 9 is out of
  // range.
  bad.elements[4] = 9;
  Flex broken = MakeFlex(bad);
  InterleavedMeshData none;
  EXPECT_FALSE(MakeFlexMeshData(broken.m.get(), broken.d.get(), 0, &none));
  EXPECT_THAT(FlexMaterialSegments(broken.m.get(), 0), IsEmpty());
  // The messages are in call order. The segment query on the line flex adds none, whereas the mesh
  // and the segment call on the broken flex each report the same error.
  EXPECT_THAT(errors.messages(),
              ElementsAre("Unsupported flex dimension: 1",
                          "Invalid flex 0: element vertex id outside the flex's vertices.",
                          "Invalid flex 0: element vertex id outside the flex's vertices."));
}

}  // namespace
}  // namespace kinevo
