// Triangle meshes of flexes from the current simulation data. A 2-D flex becomes a sheet with a
// thickness of twice its radius (front, back and the side walls along its boundary); a 3-D flex
// becomes its boundary surface pushed out by its radius. Triangles are grouped by the material
// of their elements, so each group can be drawn with its own material.
#pragma once

#include <cstdint>
#include <vector>

#include <kinevo/kinevo.h>

#include "studio/scene/interleaved_mesh.h"
#include "studio/render/renderer.h"

namespace kinevo {

class RenderContext;

// One material's index range in a flex mesh.
struct FlexSegment {
  int32_t material;
  int32_t first_index;
  int32_t index_count;  // a multiple of 3
};

// The index ranges of BuildFlexMeshData's triangles, one per distinct element material in the
// order of first appearance. Empty for a flex without elements or one the model describes badly
// (reported).
std::vector<FlexSegment> FlexMaterialSegments(const kvModel* m, int flex);

// Writes one flex triangle of vertices ids[0], ids[second], ids[third], each pushed by `offset`
// along its vertex normal, into three records of `floats_per_vertex` floats (7, or 9 whose
// texture-coordinate slots are left to the caller). With `flat` the three share the frame of
// the unpushed triangle; otherwise each takes the frame of its normal, negated for a negative
// offset.
void WriteFlexTriangle(float* out, int floats_per_vertex, const std::vector<float>& positions,
                       const std::vector<float>& normals, float offset, bool flat, const int ids[3],
                       int second, int third);

// The vertices of the flex mesh, apart from the engine (false after a report; `out` is then a
// mesh without triangles or untouched).
bool MakeFlexMeshData(const kvModel* m, const kvData* d, int flex, InterleavedMeshData* out);

// The flex mesh on the context's engine; null when the model's flex is malformed (reported).
MeshPtr BuildFlexMeshData(RenderContext* context, const kvModel* m, const kvData* d, int flex);

}  // namespace kinevo
