// Line meshes: a unit segment along z and the twelve edges of the cube [-1, 1]^3.
#pragma once

#include "studio/render/builtin/builtin_builder.h"

namespace kinevo {

// (0, 0, 0) to (0, 0, 1).
class LineBuilder : public BuiltinBuilder {
 public:
  LineBuilder();
};

// Corner i has x, y and z from bits 0, 1 and 2 of i (set: +1, clear: -1).
class LineBoxBuilder : public BuiltinBuilder {
 public:
  LineBoxBuilder();
};

}  // namespace kinevo
