/*
 * Checks the release-callback list and the mesh class against an engine that draws nothing. Config
 * turns capacities and an attribute list into a mesh config, a test builds a Mesh from it, and an
 * ErrorCapture collects the reports while a ReleaseCounter counts how often the caller's arrays
 * are handed back. Refused layouts and size limits sit in tables, and the loops over them compare
 * the whole report text. Upload tests pass pointers into a local Triangle that is destroyed before
 * the engine, so they finish the engine before leaving the test.
 */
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

// Value-initialising the config leaves interleaved false and the other unset fields zero. Indices
// are 16-bit unless a caller overwrites index_type afterwards. The counts are 64-bit so that
// values past the engine's 32-bit limits can be passed in unchanged.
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
constexpr kvrVertexAttribute_ kColor{VERTEX_ATTRIBUTE_USAGE_COLOR, VERTEX_ATTRIBUTE_TYPE_UBYTE4};

// Three callbacks that write their own number to one shared log, which then shows the order they
// ran in. The log is a function-local static and outlives a test, so a test has to clear it first.
struct Order {
  static std::vector<int>& Log() {
    static std::vector<int> log;
    return log;
  }
  static void One(void*) { Log().push_back(1); }
  static void Two(void*) { Log().push_back(2); }
  static void Three(void*) { Log().push_back(3); }
};

// Create hands back the list with one reference already held. Two Retain calls raise that to
// three, two Release calls bring it back to one with nothing run, and the third runs the entries
// in reverse: 3, 2, 1, with the callback given to Create last.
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

// Nine Add calls give exactly one report, and the count of 9 shows that the reported entry was
// kept and not dropped. The null callback passed to Create adds nothing to the count. The counter
// is passed by address, so it has to outlive the last Release.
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
      // The engine has one attribute slot per usage; a second one used to reach its precondition
      // (an exception out of the engine, and a stack dump).
      {"two positions",
       Config(3, 3, {kPosition, kPosition}),
       {"Mesh has more than one position attribute."}},
      {"two uvs", Config(3, 3, {kPosition, kUv, kUv}), {"Mesh has more than one uv attribute."}},
      {"two interleaved colours",
       [] {
         kvrfMeshConfig_ config = Config(3, 3, {kPosition, kColor, kColor});
         config.interleaved = true;
         return config;
       }(),
       {"Mesh has more than one color attribute."}},
  };
  NoopEngine engine;
  for (const RefusedConfig& c : cases) {
    // The capture has to exist before the mesh, because the constructor does the reporting. The
    // messages are read before the Upload below, so what that call reports is not compared.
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
    // No Finish is needed before this check: without buffers the engine holds nothing, so the
    // release has to happen inside Upload itself.
    EXPECT_EQ(counter.calls, 1) << c.name;
  }
}

// The engine counts vertices, indices and each buffer's bytes in 32 bits. A capacity is refused
// where one of them would pass 2^32 - 1 (and wrap into a buffer of another size), and taken up to
// there: on the NOOP back end the buffers are declared at full size without allocating anything.
struct CapacityBound {
  const char* name;
  kvrfMeshConfig_ largest;  // the largest capacity the engine can count
  bool vertices;            // the bound is on max_vertices (else on max_indices)
  std::string refused;      // the report one more vertex or index gives
};

// Each row is tried twice: the largest capacity must build buffers without a report, and one more
// vertex or index must give the exact refusal and no buffers. The vertex rows have no indices and
// the index rows only three vertices, so one limit at a time is in play.
TEST(Mesh, CapacitiesAreRefusedOnlyWhereTheEngineByteCountsWouldWrap) {
  auto with = [](kvrfMeshConfig_ config, bool interleaved, kvrIndexType_ index_type) {
    config.interleaved = interleaved;
    config.index_type = index_type;
    return config;
  };
  // Four floats put the uv at offset 16, and its three floats make the stride 28. The offset
  // decides the limit: 153391688 x 28 + 16 = 4294967280 fits, while 153391689 x 28 + 16 =
  // 4294967308 does not, though 153391689 x 28 = 4294967292 alone would.
  const kvrVertexAttribute_ position4{VERTEX_ATTRIBUTE_USAGE_POSITION,
                                      VERTEX_ATTRIBUTE_TYPE_FLOAT4};
  const kvrVertexAttribute_ uv3{VERTEX_ATTRIBUTE_USAGE_UV, VERTEX_ATTRIBUTE_TYPE_FLOAT3};
  // The largest index counts come out just under the limit: 1073741823 x 2 entries x 2 bytes =
  // 4294967292 for the 16-bit wireframe, 2147483647 x 2 = 4294967294 for lines, which have no
  // wireframe, and 536870911 x 2 x 4 = 4294967288 for the 32-bit wireframe.
  const CapacityBound bounds[] = {
      // 12 bytes a position: 357913941 x 12 = 4294967292.
      {"positions", Config(357913941, 0, {kPosition}), true,
       "Mesh of 357913942 vertices is too large: vertex buffer 0 would hold 4294967304 bytes; the "
       "engine counts at most 4294967295."},
      // Normals become 16-byte tangent frames in their own buffer.
      {"normals", Config(268435455, 0, {kPosition, kNormal}), true,
       "Mesh of 268435456 vertices is too large: vertex buffer 1 would hold 4294967296 bytes; the "
       "engine counts at most 4294967295."},
      // Interleaved, stride 28: the last element ends at its offset 16 plus count x 28.
      {"interleaved", with(Config(153391688, 0, {position4, uv3}), true, INDEX_TYPE_U16), true,
       "Mesh of 153391689 vertices is too large: vertex buffer 0 would hold 4294967308 bytes; the "
       "engine counts at most 4294967295."},
      // Triangles also get a wireframe of two 2-byte entries per index.
      {"16-bit triangle indices", Config(3, 1073741823, {kPosition}), false,
       "Mesh of 1073741824 indices is too large: its wireframe would hold 4294967296 bytes; the "
       "engine counts at most 4294967295."},
      {"16-bit line indices", Config(3, 2147483647, {kPosition}, MESH_PRIMITIVE_TYPE_LINES), false,
       "Mesh of 2147483648 indices is too large: its index buffer would hold 4294967296 bytes; the "
       "engine counts at most 4294967295."},
      {"32-bit triangle indices", with(Config(3, 536870911, {kPosition}), false, INDEX_TYPE_U32),
       false,
       "Mesh of 536870912 indices is too large: its wireframe would hold 4294967296 bytes; the "
       "engine counts at most 4294967295."},
  };
  NoopEngine engine;
  for (const CapacityBound& b : bounds) {
    {
      // The enclosing block ends the first mesh and its capture before the larger one is tried, so
      // the second capture holds only the refusal.
      ErrorCapture errors;
      Mesh mesh(engine.get(), b.largest);
      EXPECT_THAT(errors.messages(), IsEmpty()) << b.name;
      ASSERT_NE(mesh.vertex_buffer(), nullptr) << b.name;
      EXPECT_EQ(mesh.vertex_buffer()->getVertexCount(), uint64_t(b.largest.max_vertices)) << b.name;
      if (!b.vertices) {
        ASSERT_NE(mesh.index_buffer(), nullptr) << b.name;
        EXPECT_EQ(mesh.index_buffer()->getIndexCount(), uint64_t(b.largest.max_indices)) << b.name;
      }
    }
    kvrfMeshConfig_ beyond = b.largest;
    // The conditional picks the field itself and not a copy of its value, so the increment changes
    // beyond while the table row stays as it is: 357913941 becomes 357913942.
    ++(b.vertices ? beyond.max_vertices : beyond.max_indices);
    ErrorCapture errors;
    Mesh mesh(engine.get(), beyond);
    EXPECT_THAT(errors.messages(), ElementsAre(b.refused)) << b.name;
    EXPECT_EQ(mesh.vertex_buffer(), nullptr) << b.name;
    EXPECT_EQ(mesh.index_buffer(), nullptr) << b.name;
  }
  engine.Finish();
}

// The capacities that once kept the engine from answering (a mesh of 2^31 - 1 vertices, one of
// 2^31 - 1 indices) wrap its byte counts and are refused; so are counts past 32 bits.
TEST(Mesh, CapacitiesPastTheEngineCountsAreRefused) {
  // The byte figures pass 32 bits: 2147483647 x 8 = 17179869176 for two-float positions and
  // 2147483647 x 2 x 2 = 8589934588 for the wireframe. The last two rows are refused on the count
  // alone. The 2^32 row has no attributes either, so its single report shows that the count is
  // checked before the positions are.
  const RefusedConfig cases[] = {
      {"all vertices",
       Config(2147483647, 0, {{VERTEX_ATTRIBUTE_USAGE_POSITION, VERTEX_ATTRIBUTE_TYPE_FLOAT2}}),
       {"Mesh of 2147483647 vertices is too large: vertex buffer 0 would hold 17179869176 bytes; "
        "the engine counts at most 4294967295."}},
      {"all indices",
       Config(3, 2147483647, {kPosition}),
       {"Mesh of 2147483647 indices is too large: its wireframe would hold 8589934588 bytes; the "
        "engine counts at most 4294967295."}},
      {"vertex count",
       Config(int64_t{1} << 32, 0, {}),
       {"Mesh of 4294967296 vertices is too large: the engine counts at most 4294967295 "
        "vertices."}},
      {"index count",
       Config(3, INT64_MAX, {kPosition}, MESH_PRIMITIVE_TYPE_LINES),
       {"Mesh of 9223372036854775807 indices is too large: the engine counts at most 4294967295 "
        "indices."}},
  };
  NoopEngine engine;
  for (const RefusedConfig& c : cases) {
    ErrorCapture errors;
    Mesh mesh(engine.get(), c.config);
    EXPECT_EQ(errors.messages(), c.messages) << c.name;
    EXPECT_EQ(mesh.vertex_buffer(), nullptr) << c.name;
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

// The positions span 0 to 1 in x, 0 to 2 in y and -1 to 0 in z, which the bounds test relies on.
// Uploads point into this object, so it must stay alive until the engine has finished with it.
struct Triangle {
  float positions[9] = {0, 0, 0, 1, 0, 0, 0, 2, -1};
  float normals[9] = {0, 0, 1, 0, -1, 0, 0, 1, 0};
  uint16_t indices[3] = {0, 1, 2};
};

// The release has to wait for the engine: the count is 0 after Upload, 1 after the first Finish
// and still 1 after the second. Upload gets null indices with a count of 3 and must still produce
// the wireframe.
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
  // Zero indices against a config of three is an accepted upload and not a count mismatch: the
  // test expects no reports at the end.
  data.num_indices = 0;
  triangles.Upload(data);
  EXPECT_EQ(triangles.line_index_buffer(), nullptr);
  engine.Finish();
  EXPECT_THAT(errors.messages(), IsEmpty());
}

// The arrays are shorter than the counts claim: the triangle has three positions where
// num_vertices says 5, and three indices where the config says 6. Each mismatch is reported,
// vertices first, and the release still runs once.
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
  // Centre and half extent come from the range of the positions: y runs from 0 to 2, which gives 1
  // and 1, and z from -1 to 0, which gives -0.5 and 0.5.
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
  // In y, -2 to 4 gives centre 1 and half extent 3. The centre equals the computed one, so it is
  // the 3 instead of 1 that shows the given bounds were used. The z values are NaN and are not
  // compared.
  EXPECT_FLOAT_EQ(mesh.bounds_center()[1], 1.0f);
  EXPECT_FLOAT_EQ(mesh.bounds_half_extent()[1], 3.0f);

  // Equal bounds without computing keep what was there.
  data.compute_bounds = false;
  // Had these equal bounds been taken, the half extent would be 0; it stays at the 3 from the
  // upload before.
  std::fill(data.bounds_min, data.bounds_min + 3, 7.0f);
  std::fill(data.bounds_max, data.bounds_max + 3, 7.0f);
  mesh.Upload(data);
  EXPECT_FLOAT_EQ(mesh.bounds_half_extent()[1], 3.0f);
  engine.Finish();
  EXPECT_THAT(errors.messages(), IsEmpty());
}

}  // namespace
