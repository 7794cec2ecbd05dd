// The haze band: three rings around the unit cylinder from z = 0 to z = 1. The scene view scales
// it around the camera between the ground plane and the camera height.
#pragma once

#include <cstdint>

#include "studio/render/builtin/builtin_builder.h"

namespace kinevo {

// At least 3 slices, no seam vertex, identity tangents and no bounds (the band always draws).
class HazeBuilder : public BuiltinBuilder {
 public:
  explicit HazeBuilder(int32_t nslice);
};

}  // namespace kinevo
