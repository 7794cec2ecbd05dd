// The common base of the generated unit meshes (lines, boxes, spheres, the haze band, ...). A
// builder's constructor fills its arrays; the arrays are then handed to the engine without a copy,
// so the builder lives until the engine releases them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "studio/render/render_enums.h"

namespace kinevo {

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
  std::vector<uint16_t> indices;
  Float3 bounds_min{0.0f, 0.0f, 0.0f};
  Float3 bounds_max{0.0f, 0.0f, 0.0f};

 protected:
  BuiltinBuilder() = default;
  void Reserve(std::size_t vertices, std::size_t indices, bool with_uvs);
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

// Release callback of a built-in mesh upload: deletes the builder that owned the arrays.
void ReleaseBuiltinBuilder(void* builder);

}  // namespace kinevo
