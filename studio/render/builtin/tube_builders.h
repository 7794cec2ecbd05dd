// The side of the unit cylinder (tube) and of the unit cone, both without caps: the consumer adds
// disks or domes as caps. Stack and slice counts below 1 count as 1.
#pragma once

#include <cstdint>

#include "studio/render/builtin/builtin_builder.h"

namespace kinevo {

// From z = -1 to z = 1; one frame per column of vertices.
class TubeBuilder : public BuiltinBuilder {
 public:
  TubeBuilder(int32_t nstack, int32_t nslice);
};

// Apex at (0, 0, 1), base circle of radius 1 at z = 0, 45 degree slant. Its band quads do not
// share vertices; v is the radius.
class ConeBuilder : public BuiltinBuilder {
 public:
  ConeBuilder(int32_t nstack, int32_t nslice);

  void AddVertex(float phi, float radius, float u, float v);
};

}  // namespace kinevo
