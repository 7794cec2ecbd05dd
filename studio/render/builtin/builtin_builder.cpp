/*
 * Holds the storage and layout rules that the generated meshes share. Reserve picks the index
 * width, AddIndices writes to the matching array, and BuiltinMeshConfig applies the same width
 * rule, so it must be given the same vertex count as Reserve.
 */
#include "studio/render/builtin/builtin_builder.h"

#include "platform/process/never_destroyed.h"
#include "studio/render/tangent_frame.h"

namespace kinevo {

// Must run before AddIndices, which relies on wide_. With 65536 vertices the highest index is
// 65535 and 16 bits suffice; 65537 vertices switch to 32 bits.
void BuiltinBuilder::Reserve(size_t vertex_count, size_t index_count, bool with_uvs) {
  positions.reserve(vertex_count);
  tangents.reserve(vertex_count);
  if (with_uvs) uvs.reserve(vertex_count);
  wide_ = BuiltinIndexType(int64_t(vertex_count)) == INDEX_TYPE_U32;
  if (wide_) {
    wide_indices.reserve(index_count);
  } else {
    indices.reserve(index_count);
  }
}

void BuiltinBuilder::AddIndices(std::initializer_list<uint32_t> list) {
  if (wide_) {
    wide_indices.insert(wide_indices.end(), list);
  } else {
    // The narrowing loses nothing while each index is below the reserved vertex count.
    for (uint32_t i : list) indices.push_back(uint16_t(i));
  }
}

BuiltinBuilder::Float4 PackedFrameOfNormal(float x, float y, float z) {
  const float n[3] = {x, y, z};
  BuiltinBuilder::Float4 q;
  TangentQuatOfNormal(n, q.data());
  return q;
}

namespace {
// Computed as the library loads.
struct UpFrameValue {
  BuiltinBuilder::Float4 value = PackedFrameOfNormal(0.0f, 0.0f, 1.0f);
};
[[gnu::init_priority(kMadeAtLoad)]] const UpFrameValue up_frame;
}  // namespace

const BuiltinBuilder::Float4& UpFrame() {
  return up_frame.value;
}

kvrfMeshConfig_ BuiltinMeshConfig(int64_t vertices, int64_t indices, bool with_uvs,
                                  kvrMeshPrimitiveType_ primitive) {
  kvrfMeshConfig_ config{};
  config.max_vertices = vertices;
  config.max_indices = indices;
  config.attributes[0] = {VERTEX_ATTRIBUTE_USAGE_POSITION, VERTEX_ATTRIBUTE_TYPE_FLOAT3};
  config.attributes[1] = {VERTEX_ATTRIBUTE_USAGE_TANGENTS, VERTEX_ATTRIBUTE_TYPE_FLOAT4};
  config.num_attributes = 2;
  if (with_uvs) {
    config.attributes[2] = {VERTEX_ATTRIBUTE_USAGE_UV, VERTEX_ATTRIBUTE_TYPE_FLOAT2};
    config.num_attributes = 3;
  }
  config.interleaved = false;
  config.index_type = BuiltinIndexType(vertices);
  config.primitive_type = primitive;
  return config;
}

// The pointer must have been converted to void* from a BuiltinBuilder*. The virtual destructor
// then destroys the derived builder too.
void ReleaseBuiltinBuilder(void* builder) {
  delete static_cast<BuiltinBuilder*>(builder);
}

}  // namespace kinevo
