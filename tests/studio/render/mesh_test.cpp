#include <cmath>
#include <string>
#include <vector>

#include <filament/IndexBuffer.h>
#include <filament/VertexBuffer.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "studio/render/mesh.h"
#include "studio/render/releaser.h"
#include "studio/render/render_limits.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/noop_engine.h"

namespace {

using kinevo::Mesh;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

kvrfMeshConfig_ Config(int64_t vertices, int64_t indices,
                       std::vector<kvrVertexAttribute_> attributes,
                       kvrMeshPrimitiveType_ primitive = MESH_PRIMITIVE_TYPE_TRIANGLES) {
  kvrfMeshConfig_ config{};
  config.max_vertices = vertices;
  config.max_indices = indices;
  config.num_attributes = int32_t(attributes.size());
  for (size_t i = 0; i < attributes.size(); ++i) config.attributes[i] = attributes[i];
  config.index_type = INDEX_TYPE_U16;
  config.primitive_type = primitive;
  return config;
}

constexpr kvrVertexAttribute_ kPosition{VERTEX_ATTRIBUTE_USAGE_POSITION,
                                        VERTEX_ATTRIBUTE_TYPE_FLOAT3};
constexpr kvrVertexAttribute_ kNormal{VERTEX_ATTRIBUTE_USAGE_NORMAL, VERTEX_ATTRIBUTE_TYPE_FLOAT3};
constexpr kvrVertexAttribute_ kTangents{VERTEX_ATTRIBUTE_USAGE_TANGENTS,
                                        VERTEX_ATTRIBUTE_TYPE_FLOAT4};
constexpr kvrVertexAttribute_ kUv{VERTEX_ATTRIBUTE_USAGE_UV, VERTEX_ATTRIBUTE_TYPE_FLOAT2};

struct Order {
  static std::vector<int>& Log() {
    static std::vector<int> log;
    return log;
  }
  static void One(void*) { Log().push_back(1); }
  static void Two(void*) { Log().push_back(2); }
  static void Three(void*) { Log().push_back(3); }
};

TEST(Releaser, EntriesRunOnceLastAddedFirstWhenTheLastReferenceGoes) {
  Order::Log().clear();
  auto* callbacks = kinevo::Releaser::Create(&Order::One, nullptr);
  callbacks->Add(&Order::Two, nullptr);
  callbacks->Add(&Order::Three, nullptr);
  callbacks->Retain();
  callbacks->Retain();
  callbacks->Release();
  callbacks->Release();
  EXPECT_THAT(Order::Log(), IsEmpty());
  callbacks->Release();
  EXPECT_THAT(Order::Log(), ElementsAre(3, 2, 1));
}

TEST(Releaser, NinthEntryIsReportedButStillRuns) {
  ErrorCapture errors;
  ReleaseCounter counter;
  auto* callbacks = kinevo::Releaser::Create(nullptr, nullptr);
  for (int i = 0; i < 9; ++i) callbacks->Add(&ReleaseCounter::Release, &counter);
  EXPECT_THAT(errors.messages(), ElementsAre("Releaser::Callbacks::Add: too many callbacks"));
  callbacks->Release();
  EXPECT_EQ(counter.calls, 9);
}

struct RefusedConfig {
  const char* name;
  kvrfMeshConfig_ config;
  std::vector<std::string> messages;
};

TEST(Mesh, RefusedLayoutsAreReportedAndBuildNoBuffers) {
  kvrfMeshConfig_ interleaved_normals = Config(3, 3, {kPosition, kNormal});
  interleaved_normals.interleaved = true;
  const RefusedConfig cases[] = {
      {"no vertices", Config(0, 3, {kPosition}), {"Mesh has no vertices."}},
      {"no positions", Config(3, 3, {kUv}), {"Mesh has no positions."}},
      {"positions second",
       Config(3, 3, {kUv, kPosition}),
       {"Positions must be the first attribute."}},
      {"normals and tangents",
       Config(3, 3, {kPosition, kNormal, kTangents}),
       {"Mesh has both normals and tangents."}},
      {"interleaved normals",
       interleaved_normals,
       {"Cannot support normals with interleaved vertex attributes."}},
      {"two-float normals",
       Config(3, 3, {kPosition, {VERTEX_ATTRIBUTE_USAGE_NORMAL, VERTEX_ATTRIBUTE_TYPE_FLOAT2}}),
       {"Normals must have at least three floats per vertex."}},
      {"negative indices",
       Config(3, -1, {kPosition}),
       {"Mesh vertex or index count out of range."}},
      {"too many vertices and indices",
       Config(kinevo::kMaxMeshVertices + 1, int64_t{1} << 31, {kPosition}),
       {"Mesh of 16777217 vertices is too large: at most 16777216 vertices.",
        "Mesh of 2147483648 indices is too large: at most 67108864 indices."}},
  };
  NoopEngine engine;
  for (const RefusedConfig& c : cases) {
    ErrorCapture errors;
    Mesh mesh(engine.get(), c.config);
    EXPECT_EQ(errors.messages(), c.messages) << c.name;
    EXPECT_EQ(mesh.vertex_buffer(), nullptr) << c.name;
    EXPECT_EQ(mesh.index_buffer(), nullptr) << c.name;

    // An upload to a refused mesh writes nothing and still hands the caller's arrays back.
    ReleaseCounter counter;
    kvrfMeshData_ data{};
    data.num_vertices = 3;
    data.release = &ReleaseCounter::Release;
    data.user_data = &counter;
    mesh.Upload(data);
    EXPECT_EQ(counter.calls, 1) << c.name;
  }
}

TEST(Mesh, BuffersFollowTheLayout) {
  NoopEngine engine;
  ErrorCapture errors;
  Mesh triangles(engine.get(), Config(3, 3, {kPosition, kNormal, kUv}));
  EXPECT_NE(triangles.vertex_buffer(), nullptr);
  ASSERT_NE(triangles.index_buffer(), nullptr);
  EXPECT_EQ(triangles.index_buffer()->getIndexCount(), 3u);
  EXPECT_EQ(triangles.line_index_buffer(), nullptr);  // made by the first indexed upload

  Mesh unindexed(engine.get(), Config(4, 0, {kPosition}));
  EXPECT_NE(unindexed.vertex_buffer(), nullptr);
  EXPECT_EQ(unindexed.index_buffer(), nullptr);
  EXPECT_FALSE(unindexed.has_bounds());
  EXPECT_THAT(errors.messages(), IsEmpty());
}

struct Triangle {
  float positions[9] = {0, 0, 0, 1, 0, 0, 0, 2, -1};
  float normals[9] = {0, 0, 1, 0, -1, 0, 0, 1, 0};
  uint16_t indices[3] = {0, 1, 2};
};

TEST(Mesh, CallerReleaseRunsOnceAfterTheEngineIsDone) {
  NoopEngine engine;
  ErrorCapture errors;
  Mesh mesh(engine.get(), Config(3, 3, {kPosition, kNormal}));
  Triangle triangle;
  ReleaseCounter counter;
  kvrfMeshData_ data{};
  data.num_vertices = 3;
  data.vertex_data[0] = triangle.positions;
  data.vertex_data[1] = triangle.normals;
  data.num_indices = 3;  // null indices: identity indices are made up
  data.release = &ReleaseCounter::Release;
  data.user_data = &counter;
  mesh.Upload(data);
  EXPECT_EQ(counter.calls, 0) << "the engine still holds the caller's positions";
  engine.Finish();
  EXPECT_EQ(counter.calls, 1);
  EXPECT_NE(mesh.line_index_buffer(), nullptr);
  engine.Finish();
  EXPECT_EQ(counter.calls, 1);
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST(Mesh, LineMeshesGetNoWireframeAndUploadsWithoutIndicesKeepThem) {
  NoopEngine engine;
  ErrorCapture errors;
  Mesh lines(engine.get(), Config(2, 2, {kPosition}, MESH_PRIMITIVE_TYPE_LINES));
  Triangle triangle;
  kvrfMeshData_ data{};
  data.num_vertices = 2;
  data.vertex_data[0] = triangle.positions;
  data.num_indices = 2;
  lines.Upload(data);
  EXPECT_EQ(lines.line_index_buffer(), nullptr);

  Mesh triangles(engine.get(), Config(3, 3, {kPosition}));
  data.num_vertices = 3;
  data.num_indices = 0;
  triangles.Upload(data);
  EXPECT_EQ(triangles.line_index_buffer(), nullptr);
  engine.Finish();
  EXPECT_THAT(errors.messages(), IsEmpty());
}

TEST(Mesh, CountMismatchesAreReportedAndNeverReadOrWritePastTheArrays) {
  NoopEngine engine;
  ErrorCapture errors;
  Mesh mesh(engine.get(), Config(3, 6, {kPosition}));
  Triangle triangle;
  ReleaseCounter counter;
  kvrfMeshData_ data{};
  data.num_vertices = 5;  // more than the buffer holds: only 3 are uploaded
  data.vertex_data[0] = triangle.positions;
  data.num_indices = 3;  // fewer than the config: only the 3 given are read
  data.indices = triangle.indices;
  data.release = &ReleaseCounter::Release;
  data.user_data = &counter;
  mesh.Upload(data);
  engine.Finish();
  EXPECT_THAT(errors.messages(), ElementsAre("Vertex count does not match config.",
                                             "Index count does not match config."));
  EXPECT_EQ(counter.calls, 1);
}

TEST(Mesh, BoundsAreGivenComputedOrKept) {
  NoopEngine engine;
  ErrorCapture errors;
  Mesh mesh(engine.get(), Config(3, 0, {kPosition}));
  Triangle triangle;
  kvrfMeshData_ data{};
  data.num_vertices = 3;
  data.vertex_data[0] = triangle.positions;

  mesh.Upload(data);  // equal bounds, nothing to compute: still none
  EXPECT_FALSE(mesh.has_bounds());

  data.compute_bounds = true;
  mesh.Upload(data);
  ASSERT_TRUE(mesh.has_bounds());
  EXPECT_THAT(std::vector<float>(mesh.bounds_center(), mesh.bounds_center() + 3),
              ElementsAre(0.5f, 1.0f, -0.5f));
  EXPECT_THAT(std::vector<float>(mesh.bounds_half_extent(), mesh.bounds_half_extent() + 3),
              ElementsAre(0.5f, 1.0f, 0.5f));

  // Bounds that differ win over computing, and a NaN counts as a difference.
  const float given_min[3] = {-2, -2, NAN};
  const float given_max[3] = {2, 4, NAN};
  std::copy(given_min, given_min + 3, data.bounds_min);
  std::copy(given_max, given_max + 3, data.bounds_max);
  mesh.Upload(data);
  EXPECT_FLOAT_EQ(mesh.bounds_center()[1], 1.0f);
  EXPECT_FLOAT_EQ(mesh.bounds_half_extent()[1], 3.0f);

  // Equal bounds without computing keep what was there.
  data.compute_bounds = false;
  std::fill(data.bounds_min, data.bounds_min + 3, 7.0f);
  std::fill(data.bounds_max, data.bounds_max + 3, 7.0f);
  mesh.Upload(data);
  EXPECT_FLOAT_EQ(mesh.bounds_half_extent()[1], 3.0f);
  engine.Finish();
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
