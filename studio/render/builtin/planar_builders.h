// Flat shapes: the unit triangle, the plane square, the box and the disk. All are triangle meshes
// with uvs, wound counter-clockwise seen from the side their normals face.
#pragma once

#include <cstdint>

#include "studio/render/builtin/builtin_builder.h"

namespace kinevo {

// (0, 0, 0), (1, 0, 0), (0, 1, 0), facing +z.
class TriangleBuilder : public BuiltinBuilder {
 public:
  TriangleBuilder();
};

// The square [-1, 1]^2 at z = 0, facing +z, as nquad x nquad quads (at least one).
class PlaneBuilder : public BuiltinBuilder {
 public:
  explicit PlaneBuilder(int32_t nquad);
};

// The cube [-1, 1]^3; each face is nquad x nquad quads (at least one) with a frame of its own.
class BoxBuilder : public BuiltinBuilder {
 public:
  explicit BoxBuilder(int32_t nquad);

  int32_t nquad;  // as used: at least 1
  float step;     // 2 / nquad

 private:
  void AddFace(int face);
};

// The unit disk at z = 0, facing +z: a centre fan and concentric rings. At least 3 slices and 1
// ring; the rings are capped so that the vertex count stays within 16-bit indices.
class DiskBuilder : public BuiltinBuilder {
 public:
  DiskBuilder(int32_t nslice, int32_t nquad);
};

}  // namespace kinevo
