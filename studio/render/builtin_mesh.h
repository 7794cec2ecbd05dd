// The members of a built-in mesh set: the generated unit meshes of one tessellation triple.
#pragma once

#include <cstdint>

namespace kinevo {

enum class BuiltinMesh : int32_t {
  LINE = 0,
  LINE_BOX = 1,
  PLANE = 2,
  HAZE = 3,
  TRIANGLE = 4,
  BOX = 5,
  SPHERE = 6,
  CONE = 7,
  DISK = 8,
  DOME_V_FLIPPED = 9,
  DOME_U_FLIPPED = 10,
  TUBE = 11,
};

inline constexpr int kBuiltinMeshCount = 12;

}  // namespace kinevo
