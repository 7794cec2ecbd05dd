// Renderer mesh data of a model's triangle meshes, their convex hulls and its height fields.
// Every kind becomes a list of triangles with unshared vertices (position, packed tangent frame
// and texture coordinates, each in a buffer of its own) drawn through identity indices, so
// creases, flat faces and texture seams need no further handling.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <kinevo/kinevo.h>

#include "studio/render/render_types.h"
#include "studio/scene/triangle_frame.h"

namespace kinevo {

// What BuildModelMeshData builds.
enum ModelMeshType : int32_t {
  kModelMesh = 0,
  kModelConvexHull = 1,
  kModelHeightField = 2,
};

// Vertex counts from this one up need 32-bit indices.
constexpr int64_t kModelMeshU32Threshold = 65535;

// The vertices of one built mesh. It belongs to the upload it feeds, whose release callback
// (DeleteModelMeshBuilder) frees it once the engine has consumed the arrays.
struct ModelMeshBuilder {
  int32_t expected_count = 0;
  float bounds_min[3];
  float bounds_max[3];
  std::vector<std::array<float, 3>> positions;
  std::vector<TangentFrame> frames;
  std::vector<std::array<float, 2>> uvs;

  explicit ModelMeshBuilder(int32_t expected);
  void AddVertex(const float position[3], const TangentFrame& frame, const float uv[2]);
  // A flat triangle with planar texture coordinates.
  void AddTriangle(const float a[3], const float b[3], const float c[3]);
  // The quad a, b, c, d (in order around it) as the triangles (a, b, d) and (d, b, c).
  void AddQuad(const float a[3], const float b[3], const float c[3], const float d[3]);
};

// The release callback of a model mesh upload; null does nothing.
void DeleteModelMeshBuilder(void* user);

// Planar texture coordinates of a position: (0.5 x, -0.5 y).
std::array<float, 2> PlanarUv(const float position[3]);

// The height of a height-field cell's centre from its corners A (G), B (H), K (I), D (J).
float CellCentreHeight(float g, float h, float i, float j);

// Appends the surface, the four walls and the base of height field `index`. The caller checked
// the field (see BuildModelMeshData).
void BuildHeightFieldTriangles(ModelMeshBuilder* builder, const kvModel* m, int index);

// Fills `config` and `data` (passed zero-filled) with mesh `index` (type 0), the convex hull of
// mesh `index` (type 1) or height field `index` (type 2). The data's release callback owns the
// arrays, so every filled record must be uploaded. Returns false, with both records untouched,
// after reporting an invalid index or a model whose faces, hull or elevation samples lie
// outside its arrays.
bool BuildModelMeshData(kvrfMeshConfig_* config, kvrfMeshData_* data, const kvModel* m, int index,
                        int type);

}  // namespace kinevo
