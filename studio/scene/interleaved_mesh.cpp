/*
 * Sizes one zero-filled vertex buffer, describes it to the renderer, then gives it away. Allocate
 * must come first, since it sets the stride that Vertex uses and resets the bounds; positions are
 * then written and passed to ExtendBounds before UploadInterleavedMesh takes the buffer.
 */
#include "studio/scene/interleaved_mesh.h"

#include "studio/render/mesh.h"

#include <algorithm>

#include "studio/render/releaser.h"
#include "studio/render/render_context.h"

namespace kinevo {

void InterleavedMeshData::Allocate(int64_t count, int64_t max_indices, bool texture_coordinates) {
  floats_per_vertex = texture_coordinates ? 9 : 7;
  vertex_count = count;
  const size_t bytes = static_cast<size_t>(count) * floats_per_vertex * sizeof(float);
  // A count of zero still gets one byte, so the attribute pointers below have an array to point
  // into.
  vertices.reset(new uint8_t[bytes ? bytes : 1]());

  config = {};
  config.max_vertices = count;
  config.max_indices = max_indices;
  config.num_attributes = texture_coordinates ? 3 : 2;
  config.attributes[0] = {VERTEX_ATTRIBUTE_USAGE_POSITION, VERTEX_ATTRIBUTE_TYPE_FLOAT3};
  config.attributes[1] = {VERTEX_ATTRIBUTE_USAGE_TANGENTS, VERTEX_ATTRIBUTE_TYPE_FLOAT4};
  if (texture_coordinates) {
    config.attributes[2] = {VERTEX_ATTRIBUTE_USAGE_UV, VERTEX_ATTRIBUTE_TYPE_FLOAT2};
  }
  config.interleaved = true;
  config.index_type = INDEX_TYPE_U32;
  config.primitive_type = MESH_PRIMITIVE_TYPE_TRIANGLES;

  data = {};
  data.num_vertices = count;
  data.vertex_data[0] = vertices.get();
  // Byte offsets within one vertex: 3 position floats end at 12, and 4 tangent floats more end at
  // 28.
  data.vertex_data[1] = vertices.get() + 12;
  if (texture_coordinates) data.vertex_data[2] = vertices.get() + 28;
  data.num_indices = max_indices;
  data.compute_bounds = false;
  // The box starts inside out, so the first position passed to ExtendBounds becomes both its
  // minimum and its maximum.
  for (int c = 0; c < 3; ++c) {
    data.bounds_min[c] = std::numeric_limits<float>::max();
    data.bounds_max[c] = std::numeric_limits<float>::lowest();
  }
}

void InterleavedMeshData::ExtendBounds(const float position[3]) {
  for (int c = 0; c < 3; ++c) {
    data.bounds_min[c] = std::min(data.bounds_min[c], position[c]);
    data.bounds_max[c] = std::max(data.bounds_max[c], position[c]);
  }
}

MeshPtr UploadInterleavedMesh(RenderContext* context, InterleavedMeshData&& mesh) {
  MeshPtr result(new Mesh(context->engine(), mesh.config));
  kvrfMeshData_ data = mesh.data;
  data.release = &DeleteArrayBuffer;
  // The pointers in the copied record stay valid because release gives up the array without moving
  // it; mesh.vertices is null afterwards.
  data.user_data = mesh.vertices.release();
  result->Upload(data);
  return result;
}

}  // namespace kinevo
