#include "studio/scene/model_mesh_data.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/studio/render/error_capture.h"
#include "tests/studio/scene/scene_fixture.h"

namespace kinevo {
namespace {

using ::testing::ElementsAre;
using testing::HeightFieldModel;
using ::testing::IsEmpty;
using testing::TestModelPtr;
using testing::TriangleMeshModel;

// The records of one build; the builder is freed with them, as the upload would.
struct Built {
  kvrfMeshConfig_ config{};
  kvrfMeshData_ data{};
  bool ok = false;

  Built(const kvModel* m, int index, int type) {
    ok = BuildModelMeshData(&config, &data, m, index, type);
  }
  ~Built() {
    if (data.release) data.release(data.user_data);
  }
  const float* Position(int v) const {
    return static_cast<const float*>(data.vertex_data[0]) + 3 * v;
  }
  const float* Frame(int v) const { return static_cast<const float*>(data.vertex_data[1]) + 4 * v; }
  const float* Uv(int v) const { return static_cast<const float*>(data.vertex_data[2]) + 2 * v; }
};

using kinevo::testing::Vec;

std::vector<float> FrameOf(std::array<float, 3> n) {
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (float& c : n) c /= length;
  const TangentFrame q = FrameOfNormal(n.data());
  return {q.begin(), q.end()};
}

TEST(HeightFieldMesh, VertexCountsFollowRowsColumnsAndQuads) {
  struct Case {
    int rows, cols, quads, vertices;
  };
  for (const Case& c :
       {Case{2, 2, 0, 36}, Case{2, 2, 3, 90}, Case{1, 1, 2, 24}, Case{3, 4, 1, 138}}) {
    TestModelPtr m = HeightFieldModel(c.rows, c.cols, std::vector<float>(c.rows * c.cols, 0.5f),
                                      {1, 2, 1, 0.5}, c.quads);
    Built built(m.get(), 0, kModelHeightField);
    ASSERT_TRUE(built.ok);
    EXPECT_EQ(built.config.max_vertices, c.vertices) << c.rows << "x" << c.cols << " q" << c.quads;
    EXPECT_EQ(built.data.num_vertices, c.vertices);
    EXPECT_EQ(built.data.num_indices, c.vertices);
    EXPECT_EQ(built.data.indices, nullptr);
    EXPECT_EQ(built.config.num_attributes, 3);
    EXPECT_FALSE(built.config.interleaved);
    EXPECT_EQ(built.config.index_type, INDEX_TYPE_U16);
    // Reserved at the exact count: the arrays never moved while they were filled.
    const auto* builder = static_cast<const ModelMeshBuilder*>(built.data.user_data);
    EXPECT_EQ(builder->positions.capacity(), size_t(c.vertices));
    EXPECT_EQ(builder->frames.capacity(), size_t(c.vertices));
  }
}

TEST(HeightFieldMesh, CentreHeightsOfTheExamples) {
  EXPECT_EQ(CellCentreHeight(1, 0, 1, 2), 1);
  EXPECT_EQ(CellCentreHeight(0, 1, 2, 1), 1);
  EXPECT_EQ(CellCentreHeight(1, 3, 1, 3), 3);
  EXPECT_EQ(CellCentreHeight(0, 1, 2, 5), 3);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(CellCentreHeight(nan, 1, nan, 1), 1) << "NaN compares unequal";
}

TEST(HeightFieldMesh, SurfaceFacesUpAndBoundsSpanGridAndBase) {
  // Corners (G, H, I, J) = (0, 1, 2, 5) at elevation scale 2: the centre sits at 3 * 2.
  TestModelPtr m = HeightFieldModel(2, 2, {0, 1, 5, 2}, {1, 2, 2, 0.5}, 0);
  Built built(m.get(), 0, kModelHeightField);
  ASSERT_TRUE(built.ok);
  // (A, B, M): A = (-1, -2, 0), B = (1, -2, 2), M = (0, 0, 6).
  EXPECT_THAT(Vec(built.Position(0), 3), ElementsAre(-1, -2, 0));
  EXPECT_THAT(Vec(built.Position(1), 3), ElementsAre(1, -2, 2));
  EXPECT_THAT(Vec(built.Position(2), 3), ElementsAre(0, 0, 6));
  EXPECT_THAT(Vec(built.Uv(1), 2), ElementsAre(0.5f, 1.0f));
  // All four surface triangles face +z and carry their own flat frame.
  for (int t = 0; t < 4; ++t) {
    const std::array<float, 3> n =
        TriangleNormal(built.Position(3 * t), built.Position(3 * t + 1), built.Position(3 * t + 2));
    EXPECT_GT(n[2], 0) << t;
    const TangentFrame frame = FrameOfNormal(n.data());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Vec(built.Frame(3 * t + k), 4), Vec(frame.data(), 4));
  }
  EXPECT_THAT(Vec(built.data.bounds_min, 3), ElementsAre(-1, -2, -0.5f));
  EXPECT_THAT(Vec(built.data.bounds_max, 3), ElementsAre(1, 2, 10));
  EXPECT_FALSE(built.data.compute_bounds);
}

TEST(ModelMesh, IndexWidthSwitchesAt65535Vertices) {
  for (auto [faces, type] : {std::pair{21844, INDEX_TYPE_U16}, std::pair{21845, INDEX_TYPE_U32}}) {
    std::vector<int> ids;
    for (int f = 0; f < faces; ++f) ids.insert(ids.end(), {0, 1, 2});
    TestModelPtr m =
        TriangleMeshModel({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, ids);
    Built built(m.get(), 0, kModelMesh);
    ASSERT_TRUE(built.ok);
    EXPECT_EQ(built.config.max_vertices, 3 * faces);
    EXPECT_EQ(built.config.index_type, type) << faces;
  }
}

TEST(ModelMesh, CreaseRuleWithoutTextureCoordinates) {
  // A triangle facing +z whose vertex normals lean away by a dot product of 1, 0.8 and 0.79.
  const float s8 = std::sqrt(1 - 0.8f * 0.8f), s79 = std::sqrt(1 - 0.79f * 0.79f);
  TestModelPtr m = TriangleMeshModel({2, 4, 1, 3, 4, 1, 2, 5, 1},
                                     {0, 0, 1, s8, 0, 0.8f, s79, 0, 0.79f}, {0, 1, 2});
  Built built(m.get(), 0, kModelMesh);
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(Vec(built.Frame(0), 4), FrameOf({0, 0, 1}));
  EXPECT_EQ(Vec(built.Frame(1), 4), FrameOf({s8, 0, 0.8f})) << "exactly 0.8 keeps its own";
  EXPECT_EQ(Vec(built.Frame(2), 4), FrameOf({0, 0, 1})) << "0.79 takes the face's";
  EXPECT_THAT(Vec(built.Uv(0), 2), ElementsAre(1.0f, -2.0f)) << "planar from (2, 4, 1)";
}

TEST(ModelMesh, TextureCoordinatesKeepEveryVertexNormal) {
  TestModelPtr m = TriangleMeshModel({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, -1, 1, 0, 0, 0, 0, 1},
                                     {0, 1, 2}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
  Built built(m.get(), 0, kModelMesh);
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(Vec(built.Frame(0), 4), FrameOf({0, 0, -1})) << "points away from the face";
  EXPECT_EQ(Vec(built.Frame(1), 4), FrameOf({1, 0, 0}));
  EXPECT_THAT(Vec(built.Uv(2), 2), ElementsAre(0.5f, 0.6f));
}

TEST(ModelMesh, DegenerateFaceKeepsVertexNormals) {
  TestModelPtr m =
      TriangleMeshModel({0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 1, 0, 0, 1, 0}, {0, 1, 2});
  Built built(m.get(), 0, kModelMesh);
  ASSERT_TRUE(built.ok);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(Vec(built.Frame(v), 4), FrameOf({0, 1, 0}));
}

TEST(ModelMesh, MeshWithoutFacesHasEmptyBounds) {
  TestModelPtr m = TriangleMeshModel({0, 0, 0}, {0, 0, 1}, {});
  Built built(m.get(), 0, kModelMesh);
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(built.config.max_vertices, 0);
  const float big = std::numeric_limits<float>::max();
  EXPECT_THAT(Vec(built.data.bounds_min, 3), ElementsAre(big, big, big));
  EXPECT_THAT(Vec(built.data.bounds_max, 3), ElementsAre(-big, -big, -big));
}

TEST(ConvexHull, FlatShadedWithTextureCoordinatesByVertexIndex) {
  TestModelPtr m =
      TriangleMeshModel({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1},
                        {0, 1, 2}, {0, 0, 0.25f, 0, 0, 0.5f, 0.75f, 0.75f});
  // A hull record of 4 vertices and 1 face; its face list starts 2 + 12 + 3 entries in.
  std::vector<int> record = {4, 1};
  record.resize(2 + 12 + 3, 0);
  record.insert(record.end(), {3, 1, 0});
  TestModelPtr hull = testing::MakeModel([&](kvModel& s) {
    s.nmesh = 1;
    s.nmeshvert = 4;
    s.nmeshnormal = 4;
    s.nmeshtexcoord = 4;
    s.nmeshface = 1;
    s.nmeshgraph = static_cast<int>(record.size());
  });
  hull->mesh_vertnum[0] = 4;
  hull->mesh_normalnum[0] = 4;
  hull->mesh_texcoordnum[0] = 4;
  hull->mesh_facenum[0] = 1;
  std::copy_n(m->mesh_vert, 12, hull->mesh_vert);
  std::copy_n(m->mesh_texcoord, 8, hull->mesh_texcoord);
  std::copy(record.begin(), record.end(), hull->mesh_graph);
  hull->mesh_graphadr[0] = 0;

  Built built(hull.get(), 0, kModelConvexHull);
  ASSERT_TRUE(built.ok);
  EXPECT_EQ(built.config.max_vertices, 3);
  EXPECT_THAT(Vec(built.Uv(0), 2), ElementsAre(0.75f, 0.75f)) << "texture coordinate 3";
  EXPECT_THAT(Vec(built.Uv(1), 2), ElementsAre(0.25f, 0));
  EXPECT_EQ(Vec(built.Frame(0), 4), Vec(built.Frame(2), 4));
  // (0,0,1) -> (1,0,0) -> (0,0,0) faces +y.
  EXPECT_EQ(Vec(built.Frame(0), 4), FrameOf({0, 1, 0}));
}

TEST(ModelMeshData, MalformedModelsAreRefusedWithAMessage) {
  ErrorCapture errors;
  TestModelPtr mesh =
      TriangleMeshModel({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 2});
  {
    Built built(mesh.get(), 1, kModelMesh);
    EXPECT_FALSE(built.ok);
    EXPECT_EQ(built.data.release, nullptr) << "nothing written";
  }
  {
    Built built(mesh.get(), -1, kModelHeightField);
    EXPECT_FALSE(built.ok);
  }
  mesh->mesh_face[1] = 7;
  {
    Built built(mesh.get(), 0, kModelMesh);
    EXPECT_FALSE(built.ok);
  }
  mesh->mesh_face[1] = 1;
  mesh->mesh_facenormal[2] = -3;
  {
    Built built(mesh.get(), 0, kModelMesh);
    EXPECT_FALSE(built.ok);
  }
  mesh->mesh_facenormal[2] = 2;
  mesh->mesh_graphadr[0] = 0;  // no hull data at all
  {
    Built built(mesh.get(), 0, kModelConvexHull);
    EXPECT_FALSE(built.ok);
  }
  TestModelPtr field = HeightFieldModel(3, 3, {1, 2, 3, 4, 5}, {1, 1, 1, 1}, 0);  // 5 of 9 samples
  {
    Built built(field.get(), 0, kModelHeightField);
    EXPECT_FALSE(built.ok);
  }
  EXPECT_THAT(errors.messages(),
              ElementsAre("Invalid index 1 for type 0", "Invalid index -1 for type 2",
                          "Invalid mesh 0: face vertex index outside the mesh's vertices.",
                          "Invalid mesh 0: face normal index outside the mesh's normals.",
                          "Invalid convex hull of mesh 0: no record.",
                          "Invalid height field 0: elevation samples outside the model's "
                          "height-field data."));
}

}  // namespace
}  // namespace kinevo
