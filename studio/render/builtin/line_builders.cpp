/*
 * Fills fixed arrays for two line-list meshes, in which each pair of indices draws one segment.
 */
#include "studio/render/builtin/line_builders.h"

namespace kinevo {

LineBuilder::LineBuilder() {
  primitive_type = MESH_PRIMITIVE_TYPE_LINES;
  Reserve(2, 2, false);
  positions = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  tangents = {kIdentityQuat, kIdentityQuat};
  // Writing to the 16-bit array directly is valid because Reserve chose that width for two
  // vertices.
  indices = {0, 1};
  bounds_min = {0.0f, 0.0f, 0.0f};
  bounds_max = {0.0f, 0.0f, 1.0f};
}

LineBoxBuilder::LineBoxBuilder() {
  primitive_type = MESH_PRIMITIVE_TYPE_LINES;
  Reserve(8, 24, false);
  for (int i = 0; i < 8; ++i) {
    // Corner 5 is binary 101, giving (1, -1, 1).
    positions.push_back({(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    tangents.push_back(kIdentityQuat);
  }
  // Bottom square, top square, then the four vertical edges.
  indices = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7, 7, 6, 6, 4, 2, 6, 3, 7, 0, 4, 1, 5};
  bounds_min = {-1.0f, -1.0f, -1.0f};
  bounds_max = {1.0f, 1.0f, 1.0f};
}

}  // namespace kinevo
