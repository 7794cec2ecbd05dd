// The common base of the generated unit meshes (lines, boxes, spheres, the haze band, ...). A
// builder's constructor fills its arrays; the arrays are then handed to the engine without a copy,
// so the builder lives until the engine releases them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "studio/render/render_enums.h"
#include "studio/render/render_types.h"

namespace kinevo {

// Vertices that 16-bit indices address. A builder with more vertices stores 32-bit indices.
inline constexpr int64_t kMaxShortIndexedVertices = 65536;

// The index width of a built-in mesh of `vertices` vertices.
inline kvrIndexType_ BuiltinIndexType(int64_t vertices) {
  return vertices > kMaxShortIndexedVertices ? INDEX_TYPE_U32 : INDEX_TYPE_U16;
}

class BuiltinBuilder {
 public:
  using Float2 = std::array<float, 2>;
  using Float3 = std::array<float, 3>;
  using Float4 = std::array<float, 4>;

  virtual ~BuiltinBuilder() = default;

  kvrMeshPrimitiveType_ primitive_type = MESH_PRIMITIVE_TYPE_TRIANGLES;
  std::vector<Float3> positions;
  std::vector<Float4> tangents;  // one packed tangent-frame quaternion per position
  std::vector<Float2> uvs;       // one per position, or none
  // The indices, in one of two widths: 16 bits while the vertices fit them, else 32 bits (Reserve
  // chooses; index_type() tells which). The other array stays empty.
  std::vector<uint16_t> indices;
  std::vector<uint32_t> wide_indices;
  Float3 bounds_min{0.0f, 0.0f, 0.0f};
  Float3 bounds_max{0.0f, 0.0f, 0.0f};

  kvrIndexType_ index_type() const { return wide_ ? INDEX_TYPE_U32 : INDEX_TYPE_U16; }
  std::size_t index_count() const { return wide_ ? wide_indices.size() : indices.size(); }
  // Index i, whichever its width.
  uint32_t index(std::size_t i) const { return wide_ ? wide_indices[i] : indices[i]; }

  // Appends vertex indices below the vertex count given to Reserve.
  void AddIndices(std::initializer_list<uint32_t> list);
  void AddIndex(uint32_t i) { AddIndices({i}); }

 protected:
  BuiltinBuilder() = default;
  // Also picks the index width for `vertices` vertices (BuiltinIndexType).
  void Reserve(std::size_t vertices, std::size_t indices, bool with_uvs);

 private:
  bool wide_ = false;
};

// Quaternion of a vertex that carries no frame (the line meshes and the haze band).
inline constexpr BuiltinBuilder::Float4 kIdentityQuat{0.0f, 0.0f, 0.0f, 1.0f};

// The packed frame of a normal, by the renderer's one tangent-frame rule.
BuiltinBuilder::Float4 PackedFrameOfNormal(float x, float y, float z);

// The packed frame of the normal (0, 0, 1), shared by every flat face that looks up.
const BuiltinBuilder::Float4& UpFrame();

// Tessellation counts come from Python and model files; a count of zero or less would divide by
// zero, so the shapes that need a count use at least one.
inline int32_t AtLeastOne(int32_t count) {
  return count < 1 ? 1 : count;
}

// The mesh layout of a built-in mesh of these counts: positions and tangent frames, then uvs when
// it has them, in separate buffers, with indices as wide as its vertices need (BuiltinIndexType).
kvrfMeshConfig_ BuiltinMeshConfig(int64_t vertices, int64_t indices, bool with_uvs,
                                  kvrMeshPrimitiveType_ primitive);

// Release callback of a built-in mesh upload: deletes the builder that owned the arrays.
void ReleaseBuiltinBuilder(void* builder);

}  // namespace kinevo
