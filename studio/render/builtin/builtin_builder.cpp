#include "studio/render/builtin/builtin_builder.h"

#include "studio/render/tangent_frame.h"

namespace kinevo {

void BuiltinBuilder::Reserve(size_t vertex_count, size_t index_count, bool with_uvs) {
  positions.reserve(vertex_count);
  tangents.reserve(vertex_count);
  if (with_uvs) uvs.reserve(vertex_count);
  indices.reserve(index_count);
}

BuiltinBuilder::Float4 PackedFrameOfNormal(float x, float y, float z) {
  const float n[3] = {x, y, z};
  BuiltinBuilder::Float4 q;
  TangentQuatOfNormal(n, q.data());
  return q;
}

const BuiltinBuilder::Float4& UpFrame() {
  static const BuiltinBuilder::Float4 up = PackedFrameOfNormal(0.0f, 0.0f, 1.0f);
  return up;
}

void ReleaseBuiltinBuilder(void* builder) {
  delete static_cast<BuiltinBuilder*>(builder);
}

}  // namespace kinevo
