// The unit sphere and the upper unit half-sphere (dome), poles on the z axis. Each slice has a
// pole vertex of its own so that u runs along the slice's centre at the pole. Stack and slice
// counts below 1 count as 1.
#pragma once

#include <cstdint>

#include "studio/render/builtin/builtin_builder.h"

namespace kinevo {

class SphereBuilder : public BuiltinBuilder {
 public:
  SphereBuilder(int32_t nstack, int32_t nslice);

  // Appends a vertex on the unit sphere: its normal is its position.
  void AddVertex(const Float3& position, const Float2& uv);
};

// Open at the equator. flip_u runs u from 1 down to 0 around the ring; flip_v puts v = 0 at the
// pole and v = 1 at the equator.
class DomeBuilder : public BuiltinBuilder {
 public:
  DomeBuilder(int32_t nstack, int32_t nslice, bool flip_u, bool flip_v);

 private:
  void AddVertex(const Float3& position, const Float2& uv);
};

// Indices of the top cap and the body shared by the sphere and the dome: nstack rings of
// nslice + 1 vertices, then nslice pole vertices.
void AppendCapAndBodyIndices(BuiltinBuilder& builder, int32_t nstack, int32_t nslice);

}  // namespace kinevo
