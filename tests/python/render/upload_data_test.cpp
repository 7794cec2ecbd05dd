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
  for (auto [interleaved, offsets] :
       {std::pair{true, std::vector<ptrdiff_t>{0, 12, 24}}, {false, {0, 48, 96}}}) {
    kvrfMeshData_ data{};
    SetMeshVertices(data, PositionNormalUv(interleaved), bytes.data(), bytes.size());
    EXPECT_EQ(data.num_vertices, 4);
    const auto* base = static_cast<const uint8_t*>(data.vertex_data[0]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(static_cast<const uint8_t*>(data.vertex_data[i]) - base, offsets[i]) << i;
    }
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
  EXPECT_EQ(MessageOf([&] { SetMeshVertices(data, config, bytes.data(), 100); }),
            "Expected 128 bytes for vertices, but got 100");
  EXPECT_EQ(data.num_vertices, 0);
  EXPECT_EQ(data.vertex_data[0], nullptr);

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
  const uint8_t byte = 0;
  kvrfMeshData_ data{};
  kvrfMeshConfig_ config = PositionNormalUv(false);
  config.max_vertices = -4;
  EXPECT_EQ(MessageOf([&] { SetMeshVertices(data, config, &byte, 1); }),
            "Invalid max_vertices: -4");
  config.max_vertices = int64_t(1) << 60;  // x 32 bytes does not fit in 64 bits
  EXPECT_EQ(MessageOf([&] { SetMeshVertices(data, config, &byte, 1); }),
            "Invalid max_vertices: 1152921504606846976");
  config.max_indices = -1;
  EXPECT_EQ(MessageOf([&] { SetMeshIndices(data, config, &byte, 1); }), "Invalid max_indices: -1");
  config.max_indices = INT64_MAX;
  EXPECT_EQ(MessageOf([&] { SetMeshIndices(data, config, &byte, 1); }),
            "Invalid max_indices: 9223372036854775807");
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
  SetTextureImage(data, second.data(), second.size());
  ASSERT_EQ(data.size, 8u);
  EXPECT_EQ(static_cast<const uint8_t*>(data.data)[0], 2);
  EXPECT_EQ(data.release, nullptr);
  SetTextureImage(data, nullptr, 0);
  EXPECT_EQ(data.data, nullptr);
  EXPECT_EQ(data.size, 0u);
  EXPECT_EQ(data.user_data, nullptr);
  FreeTextureData(data);
}

class NoopUploads : public ::testing::Test {
 protected:
  bool assets_ = (TestAssets::Use(), true);
  ErrorCapture errors_;
  kinevo::RenderContext context_{kvrfContextConfig_{}, filament::backend::Backend::NOOP};
};

TEST_F(NoopUploads, MeshDataOfAnotherLayoutIsRefusedBeforeTheRendererReadsIt) {
  const kvrfMeshConfig_ planar = PositionNormalUv(false);
  kinevo::Mesh mesh(context_.engine(), planar);
  kvrfMeshConfig_ other = planar;
  other.attributes[2].type = VERTEX_ATTRIBUTE_TYPE_FLOAT4;  // same count, longer vertices
  const std::vector<uint8_t> bytes(160, 0);
  kvrfMeshData_ data{};
  SetMeshVertices(data, other, bytes.data(), bytes.size());
  EXPECT_EQ(MessageOf([&] { kinevo::python::UploadMeshData(mesh, data); }),
            "Vertex data was laid out for another mesh configuration.");
  kvrfMeshConfig_ wide_indices = planar;
  wide_indices.index_type = INDEX_TYPE_U32;
  SetMeshVertices(data, planar, bytes.data(), 128);
  SetMeshIndices(data, wide_indices, bytes.data(), 24);
  EXPECT_EQ(MessageOf([&] { kinevo::python::UploadMeshData(mesh, data); }),
            "Index data was laid out for another mesh configuration.");
  SetMeshIndices(data, planar, bytes.data(), 12);
  kinevo::python::UploadMeshData(mesh, data);
  FreeMeshData(data);
  context_.WaitForFrame(context_.frame_count() + 1);
  EXPECT_TRUE(errors_.messages().empty());
}

TEST_F(NoopUploads, DataFreedRightAfterAnUploadStaysValidForTheEngine) {
  kvrfTexture_ texture(context_.engine(),
                       {4, 4, PIXEL_FORMAT_RGBA8, kvCOLORSPACE_LINEAR, kvTEXTURE_2D}, 0);
  const std::vector<uint8_t> pixels(64, 9);
  kvrfTextureData_ data{};
  SetTextureImage(data, pixels.data(), pixels.size());
  kinevo::python::UploadTextureData(texture, data);
  FreeTextureData(data);
  context_.WaitForFrame(context_.frame_count() + 1);
  EXPECT_TRUE(errors_.messages().empty());
}

}  // namespace
