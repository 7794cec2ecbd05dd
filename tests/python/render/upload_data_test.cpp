// The byte copies of texture and mesh data: layout, size checks, and the references that keep
// them alive for uploads, on Filament's NOOP back end.
#include "python/render/upload_data.h"

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <filament/Engine.h>
#include <gtest/gtest.h>

#include "studio/render/mesh.h"
#include "studio/render/render_context.h"
#include "studio/render/texture.h"
#include "tests/studio/render/error_capture.h"
#include "tests/studio/render/test_assets.h"

namespace {

using kinevo::python::FreeMeshData;
using kinevo::python::FreeTextureData;
using kinevo::python::SetMeshIndices;
using kinevo::python::SetMeshVertices;
using kinevo::python::SetTextureImage;

// Checks the copies made for mesh and texture data, first on the structs alone and then through
// uploads to an engine without real drawing. Most mesh tests start from the layout built here: 12
// bytes of position, 12 of normal and 8 of UV, so 32 bytes a vertex and 128 for its four vertices.
// The setters copy the bytes and fill the struct, the upload functions hand it on, and the free
// functions drop the struct's hold and clear it. Refusals arrive as exceptions, which MessageOf
// turns into text, while the renderer's own complaints are gathered by ErrorCapture.
kvrfMeshConfig_ PositionNormalUv(bool interleaved) {
  kvrfMeshConfig_ config{};
  config.max_vertices = 4;
  config.max_indices = 6;
  config.num_attributes = 3;
  config.attributes[0] = {VERTEX_ATTRIBUTE_USAGE_POSITION, VERTEX_ATTRIBUTE_TYPE_FLOAT3};
  config.attributes[1] = {VERTEX_ATTRIBUTE_USAGE_NORMAL, VERTEX_ATTRIBUTE_TYPE_FLOAT3};
  config.attributes[2] = {VERTEX_ATTRIBUTE_USAGE_UV, VERTEX_ATTRIBUTE_TYPE_FLOAT2};
  config.interleaved = interleaved;
  return config;
}

// Gives the text of the refusal, or "(no error)" if the call returns. Only std::invalid_argument
// is caught, so an exception of another kind escapes and fails the test.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(MeshData, AttributePointersFollowTheLayout) {
  const std::vector<uint8_t> bytes(128, 7);
  // Interleaved offsets lie within one 32-byte vertex: the normal follows 12 bytes of position and
  // the UV starts at 24. Otherwise each attribute has a block for all four vertices, so the
  // normals start at 4 * 12 = 48 and the UVs at 48 + 48 = 96.
  for (auto [interleaved, offsets] :
       {std::pair{true, std::vector<ptrdiff_t>{0, 12, 24}}, {false, {0, 48, 96}}}) {
    kvrfMeshData_ data{};
    SetMeshVertices(data, PositionNormalUv(interleaved), bytes.data(), bytes.size());
    EXPECT_EQ(data.num_vertices, 4);
    const auto* base = static_cast<const uint8_t*>(data.vertex_data[0]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(static_cast<const uint8_t*>(data.vertex_data[i]) - base, offsets[i]) << i;
    }
    // Slots past num_attributes stay null.
    for (int i = 3; i < kvrMaxVertexAttributes; ++i) EXPECT_EQ(data.vertex_data[i], nullptr);
    EXPECT_NE(base, bytes.data()) << "a copy";
    EXPECT_EQ(std::memcmp(base, bytes.data(), bytes.size()), 0);
    FreeMeshData(data);
    EXPECT_EQ(data.vertex_data[0], nullptr);
    EXPECT_EQ(data.num_vertices, 0);
  }
}

TEST(MeshData, SizeChecksNameBothLengthsAndLeaveNoData) {
  const std::vector<uint8_t> bytes(128, 1);
  kvrfMeshData_ data{};
  kvrfMeshConfig_ config = PositionNormalUv(true);
  SetMeshVertices(data, config, bytes.data(), bytes.size());
  // The struct still holds the good copy from the call above. A refused call drops that as well,
  // so old vertices can't be uploaded after a failure.
  EXPECT_EQ(MessageOf([&] { SetMeshVertices(data, config, bytes.data(), 100); }),
            "Expected 128 bytes for vertices, but got 100");
  EXPECT_EQ(data.num_vertices, 0);
  EXPECT_EQ(data.vertex_data[0], nullptr);

  // Six indices of 16 bits take 12 bytes, the index type here being the zero-initialised one. With
  // 32-bit indices the same count needs 24.
  SetMeshIndices(data, config, bytes.data(), 12);
  EXPECT_EQ(data.num_indices, 6);
  config.index_type = INDEX_TYPE_U32;
  EXPECT_EQ(MessageOf([&] { SetMeshIndices(data, config, bytes.data(), 12); }),
            "Expected 24 bytes for indices, but got 12");
  EXPECT_EQ(data.indices, nullptr);
  SetMeshIndices(data, config, bytes.data(), 24);
  EXPECT_EQ(data.num_indices, 6);
  FreeMeshData(data);
  FreeMeshData(data);  // twice is harmless
  EXPECT_EQ(data.indices, nullptr);
  EXPECT_EQ(data.num_indices, 0);
}

TEST(MeshData, NegativeOrOverflowingCountsAreRefused) {
  // One real byte backs all these calls, so a count has to be refused before anything is copied.
  const uint8_t byte = 0;
  kvrfMeshData_ data{};
  kvrfMeshConfig_ config = PositionNormalUv(false);
  config.max_vertices = -4;
  EXPECT_EQ(MessageOf([&] { SetMeshVertices(data, config, &byte, 1); }),
            "Invalid max_vertices: -4");
  config.max_vertices = int64_t(1) << 60;  // x 32 bytes does not fit in 64 bits
  // 2^60 * 32 is 2^65, whose low 64 bits are zero, so a wrapped product would name a wrong length;
  // the refusal names the count instead.
  EXPECT_EQ(MessageOf([&] { SetMeshVertices(data, config, &byte, 1); }),
            "Invalid max_vertices: 1152921504606846976");
  config.max_indices = -1;
  EXPECT_EQ(MessageOf([&] { SetMeshIndices(data, config, &byte, 1); }), "Invalid max_indices: -1");
  config.max_indices = INT64_MAX;
  EXPECT_EQ(MessageOf([&] { SetMeshIndices(data, config, &byte, 1); }),
            "Invalid max_indices: 9223372036854775807");
  // max_vertices still holds 2^60 here, yet the message names num_attributes: the attribute count
  // is checked first, before it is used to walk the attributes.
  config.num_attributes = 17;
  EXPECT_EQ(MessageOf([&] { SetMeshVertices(data, config, &byte, 1); }),
            "Invalid num_attributes: 17");
  config.num_attributes = -1;
  EXPECT_EQ(MessageOf([&] { SetMeshVertices(data, config, &byte, 1); }),
            "Invalid num_attributes: -1");
  // Empty bytes only clear, whatever the counts.
  config.num_attributes = 3;
  config.max_vertices = -4;
  SetMeshVertices(data, config, nullptr, 0);
  EXPECT_EQ(data.user_data, nullptr);
}

TEST(TextureData, SetImageKeepsOneCopyAndEmptyBytesClear) {
  kvrfTextureData_ data{};
  const std::vector<uint8_t> first(16, 1), second(8, 2);
  SetTextureImage(data, first.data(), first.size());
  // Replaces the first image; the size and first byte below belong to the second one.
  SetTextureImage(data, second.data(), second.size());
  ASSERT_EQ(data.size, 8u);
  EXPECT_EQ(static_cast<const uint8_t*>(data.data)[0], 2);
  // The setter leaves the release callback unset.
  EXPECT_EQ(data.release, nullptr);
  SetTextureImage(data, nullptr, 0);
  EXPECT_EQ(data.data, nullptr);
  EXPECT_EQ(data.size, 0u);
  EXPECT_EQ(data.user_data, nullptr);
  // Freeing a struct that is already cleared is allowed.
  FreeTextureData(data);
}

class NoopUploads : public ::testing::Test {
 protected:
  // Members are initialised in the order of their declaration, so this runs TestAssets::Use()
  // before context_ is built. The comma expression exists for that call; the value is just true.
  bool assets_ = (TestAssets::Use(), true);
  ErrorCapture errors_;
  kinevo::RenderContext context_{kvrfContextConfig_{}, filament::backend::Backend::NOOP};
};

// Counts that differ from the mesh's reach the renderer, which reports them and goes on with no
// more than the data holds (the bounds show how many positions it read); layouts the mesh would
// read past the data's end are refused first, and nothing is uploaded.
TEST_F(NoopUploads, OtherCountsReachTheRendererAndOtherLayoutsAreRefused) {
  // The layout of the mesh itself; each case changes a copy of it to describe the data.
  const kvrfMeshConfig_ own = PositionNormalUv(false);
  struct Case {
    const char* name;
    void (*change)(kvrfMeshConfig_&);
    const char* refusal;  // null: handed on
    std::vector<std::string> reports;
    // With positions 0 to 3 the largest x is 3. Three vertices give 2, and nine still give 3
    // because the mesh takes only four. Refused cases do not compare this value.
    float bounds_max_x;  // of the positions (i, 0, 0) read
  };
  const Case cases[] = {
      {"same", [](kvrfMeshConfig_&) {}, nullptr, {}, 3},
      {"fewer vertices",
       [](kvrfMeshConfig_& c) { c.max_vertices = 3; },
       nullptr,
       {"Vertex count does not match config."},
       2},
      {"more vertices",
       [](kvrfMeshConfig_& c) { c.max_vertices = 9; },
       nullptr,
       {"Vertex count does not match config."},
       3},
      {"fewer indices",
       [](kvrfMeshConfig_& c) { c.max_indices = 3; },
       nullptr,
       {"Index count does not match config."},
       3},
      {"more indices",
       [](kvrfMeshConfig_& c) { c.max_indices = 12; },
       nullptr,
       {"Index count does not match config."},
       3},
      {"longer attribute",
       [](kvrfMeshConfig_& c) { c.attributes[2].type = VERTEX_ATTRIBUTE_TYPE_FLOAT4; },
       "Vertex attribute 2 of the data is uv, float4; the mesh's is uv, float2.",
       {},
       0},
      {"wider indices",
       [](kvrfMeshConfig_& c) { c.index_type = INDEX_TYPE_U32; },
       "Index data has 32-bit indices; the mesh's are 16-bit.",
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors_.Clear();
    kinevo::Mesh mesh(context_.engine(), own);
    kvrfMeshConfig_ layout = own;
    c.change(layout);
    // Position i is (i, 0, 0); the other attributes are zeros.
    std::vector<float> vertices(size_t(layout.max_vertices) * 10, 0.0f);
    // The layout is not interleaved, so the positions fill the front of the buffer and the x of
    // vertex i is float 3 * i.
    for (int64_t i = 0; i < layout.max_vertices; ++i) vertices[size_t(3 * i)] = float(i);
    // At most 40 bytes a vertex, when the UV becomes float4 (12 + 12 + 16), which is just the ten
    // floats reserved above.
    const size_t vertex_bytes = size_t(layout.max_vertices) * kinevo::python::VertexSize(layout);
    // Four bytes an index are enough for both index types; IndexSize decides below how many of
    // them are passed.
    const std::vector<uint8_t> indices(size_t(layout.max_indices) * 4, 0);
    kvrfMeshData_ data{};
    data.compute_bounds = true;
    SetMeshVertices(data, layout, vertices.data(), vertex_bytes);
    SetMeshIndices(data, layout, indices.data(),
                   size_t(layout.max_indices) * kinevo::python::IndexSize(layout.index_type));
    const std::string refusal = MessageOf([&] { kinevo::python::UploadMeshData(mesh, data); });
    // Freed before the checks, whether the upload went ahead or was refused.
    FreeMeshData(data);
    if (c.refusal) {
      EXPECT_EQ(refusal, c.refusal);
      // Bounds are computed during an upload, so their absence shows that nothing was handed on.
      EXPECT_FALSE(mesh.has_bounds());
    } else {
      EXPECT_EQ(refusal, "(no error)");
      ASSERT_TRUE(mesh.has_bounds());
      // Centre plus half extent is the largest x among the positions read.
      EXPECT_EQ(mesh.bounds_center()[0] + mesh.bounds_half_extent()[0], c.bounds_max_x);
    }
    // A refusal reaches the caller as an exception and leaves this list empty; a count mismatch is
    // reported here and throws nothing.
    EXPECT_EQ(errors_.messages(), c.reports);
  }
  context_.WaitForFrame(context_.frame_count() + 1);
}

TEST_F(NoopUploads, DataFreedRightAfterAnUploadStaysValidForTheEngine) {
  kvrfTexture_ texture(context_.engine(),
                       {4, 4, PIXEL_FORMAT_RGBA8, kvCOLORSPACE_LINEAR, kvTEXTURE_2D}, 0);
  const std::vector<uint8_t> pixels(64, 9);
  kvrfTextureData_ data{};
  // 4 x 4 pixels of four bytes make the 64 bytes given.
  SetTextureImage(data, pixels.data(), pixels.size());
  kinevo::python::UploadTextureData(texture, data);
  FreeTextureData(data);
  // Waits for a frame past the current count before looking at the errors, so that those raised in
  // the meantime are seen.
  context_.WaitForFrame(context_.frame_count() + 1);
  EXPECT_TRUE(errors_.messages().empty());
}

}  // namespace
