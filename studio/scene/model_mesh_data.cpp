/*
 * Turns a mesh, a convex hull or a height field of the model into unindexed triangle vertices and
 * the two records that a renderer upload takes. BuildModelMeshData checks the index, the array
 * ranges and the vertex ids first, because the append functions read the arrays without further
 * tests. It then fills a heap-allocated builder sized to the vertex count, and every vertex passes
 * through AddVertex, which also grows the bounds. The data record ends up pointing into the
 * builder's vectors and owning the builder through its release callback, so the builder must not
 * change after that.
 */
#include "studio/scene/model_mesh_data.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "studio/scene/slice_bounds.h"

namespace kinevo {

namespace {

bool Fail(const char* what, int index, const char* fault) {
  kvu_error("Invalid %s %d: %s.", what, index, fault);
  return false;
}

// A negative address marks a mesh without texture coordinates; the append functions then use
// planar ones.
bool HasTexcoords(const kvModel* m, int mesh) {
  return m->mesh_texcoordadr[mesh] >= 0;
}

// The mesh's vertex, normal and texture-coordinate ranges lie inside the model's arrays.
const char* MeshRangeFault(const kvModel* m, int i) {
  if (!SliceFits(m->mesh_vertadr[i], m->mesh_vertnum[i], m->nmeshvert)) {
    return "vertices outside the model's mesh vertices";
  }
  if (HasTexcoords(m, i) &&
      !SliceFits(m->mesh_texcoordadr[i], m->mesh_texcoordnum[i], m->nmeshtexcoord)) {
    return "texture coordinates outside the model's mesh texture coordinates";
  }
  return nullptr;
}

// Each face corner carries separate vertex, normal and texture-coordinate ids, all counted from
// the start of the mesh's own slices. They are therefore compared with the mesh's counts and not
// with the model's totals.
bool CheckMesh(const kvModel* m, int i) {
  if (const char* fault = MeshRangeFault(m, i)) return Fail("mesh", i, fault);
  const int64_t faceadr = m->mesh_faceadr[i], facenum = m->mesh_facenum[i];
  if (!SliceFits(m->mesh_normaladr[i], m->mesh_normalnum[i], m->nmeshnormal)) {
    return Fail("mesh", i, "normals outside the model's mesh normals");
  }
  // The face range is settled before IdsFit reads it. The limit of 715827882 faces keeps three
  // vertices per face, 2147483646 at most, within the builder's 32-bit count.
  if (!SliceFits(faceadr, facenum, m->nmeshface) ||
      facenum > std::numeric_limits<int32_t>::max() / 3) {
    return Fail("mesh", i, "faces outside the model's mesh faces");
  }
  if (!IdsFit(m->mesh_face + 3 * faceadr, 3 * facenum, m->mesh_vertnum[i])) {
    return Fail("mesh", i, "face vertex index outside the mesh's vertices");
  }
  if (!IdsFit(m->mesh_facenormal + 3 * faceadr, 3 * facenum, m->mesh_normalnum[i])) {
    return Fail("mesh", i, "face normal index outside the mesh's normals");
  }
  if (HasTexcoords(m, i) &&
      !IdsFit(m->mesh_facetexcoord + 3 * faceadr, 3 * facenum, m->mesh_texcoordnum[i])) {
    return Fail("mesh", i, "face texture-coordinate index outside the mesh's texture coordinates");
  }
  return true;
}

// The hull record's header, and where its faces start.
bool CheckHull(const kvModel* m, int i, int32_t* face_count, const int** faces) {
  if (const char* fault = MeshRangeFault(m, i)) return Fail("mesh", i, fault);
  const int64_t adr = m->mesh_graphadr[i];
  if (adr < 0 || adr + 2 > m->nmeshgraph) return Fail("convex hull of mesh", i, "no record");
  const int64_t v = m->mesh_graph[adr], f = m->mesh_graph[adr + 1];
  // Two counts and 3v + 3f other entries precede the face ids: with adr 0, 8 vertices and 12 faces
  // they start at entry 62 and take 36 entries.
  const int64_t start = adr + 2 + 3 * v + 3 * f;
  if (v < 0 || f < 0 || f > std::numeric_limits<int32_t>::max() / 3 ||
      !SliceFits(start, 3 * f, m->nmeshgraph)) {
    return Fail("convex hull of mesh", i, "record outside the model's hull data");
  }
  const int* ids = m->mesh_graph + start;
  if (!IdsFit(ids, 3 * f, m->mesh_vertnum[i])) {
    return Fail("convex hull of mesh", i, "face vertex index outside the mesh's vertices");
  }
  // The hull takes texture coordinates by vertex index.
  if (HasTexcoords(m, i) && !IdsFit(ids, 3 * f, m->mesh_texcoordnum[i])) {
    return Fail("convex hull of mesh", i, "vertex index outside the mesh's texture coordinates");
  }
  *face_count = static_cast<int32_t>(f);
  *faces = ids;
  return true;
}

bool CheckHeightField(const kvModel* m, int i, int64_t* expected) {
  const int64_t rows = m->hfield_nrow[i], cols = m->hfield_ncol[i];
  if (rows < 1 || cols < 1) return Fail("height field", i, "no elevation samples");
  if (!SliceFits(m->hfield_adr[i], rows * cols, m->nhfielddata)) {
    return Fail("height field", i, "elevation samples outside the model's height-field data");
  }
  const int64_t q = std::max(m->vis.quality.numquads, 0);
  // Each of the (rows-1)(cols-1) cells has 4 triangles, each wall step 2 and each base quad 2,
  // which sums to this formula. For 3 rows, 4 columns and q = 2 that is 72 surface, 60 wall and 24
  // base vertices: 144 - 12 + 24 = 156.
  const int64_t n = 12 * rows * cols - 12 + 6 * q * q;
  if (n > std::numeric_limits<int32_t>::max()) {
    return Fail("height field", i, "too many vertices");
  }
  *expected = n;
  return true;
}

// Grid coordinate k of `count` samples spread over [-half, half]; a single sample sits at 0.
float GridCoordinate(int k, int count, float half) {
  if (count < 2) return 0.0f;
  // Five samples with half 2 land at -2, -1, 0, 1 and 2.
  return (static_cast<float>(k) / ((static_cast<float>(count) - 1.0f) * 0.5f) - 1.0f) * half;
}

void AppendMesh(ModelMeshBuilder* builder, const kvModel* m, int i) {
  const float* vertices = m->mesh_vert + 3 * int64_t(m->mesh_vertadr[i]);
  const float* normals = m->mesh_normal + 3 * int64_t(m->mesh_normaladr[i]);
  const bool texcoords = HasTexcoords(m, i);
  const float* uvs = texcoords ? m->mesh_texcoord + 2 * int64_t(m->mesh_texcoordadr[i]) : nullptr;
  for (int64_t f = m->mesh_faceadr[i]; f < int64_t(m->mesh_faceadr[i]) + m->mesh_facenum[i]; ++f) {
    const float* p[3];
    const float* normal[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = vertices + 3 * int64_t(m->mesh_face[3 * f + k]);
      normal[k] = normals + 3 * int64_t(m->mesh_facenormal[3 * f + k]);
    }
    const std::array<float, 3> n = TriangleNormal(p[0], p[1], p[2]);
    // Corners are emitted separately even where faces share a vertex, so each can have its own
    // frame and texture coordinates.
    for (int k = 0; k < 3; ++k) {
      std::array<float, 2> uv;
      TangentFrame frame = FrameOfNormal(normal[k]);
      // Meshes with texture coordinates keep the stored normals at every corner; the crease test
      // applies to the others.
      if (texcoords) {
        const float* t = uvs + 2 * int64_t(m->mesh_facetexcoord[3 * f + k]);
        uv = {t[0], t[1]};
      } else {
        uv = PlanarUv(p[k]);
        const float dot = n[0] * normal[k][0] + n[1] * normal[k][1] + n[2] * normal[k][2];
        // A crease sharper than about 37 degrees takes the face's frame; an undefined face
        // normal compares false and keeps the vertex's own.
        if (dot < 0.8f) frame = FrameOfNormal(n.data());
      }
      builder->AddVertex(p[k], frame, uv.data());
    }
  }
}

// Hull faces are flat: the three corners share the triangle's own frame, and the mesh's stored
// normals are not used.
void AppendHull(ModelMeshBuilder* builder, const kvModel* m, int i, int32_t face_count,
                const int* faces) {
  const float* vertices = m->mesh_vert + 3 * int64_t(m->mesh_vertadr[i]);
  const bool texcoords = HasTexcoords(m, i);
  const float* uvs = texcoords ? m->mesh_texcoord + 2 * int64_t(m->mesh_texcoordadr[i]) : nullptr;
  for (int32_t f = 0; f < face_count; ++f) {
    const int* ids = faces + 3 * int64_t(f);
    const float* p[3] = {vertices + 3 * int64_t(ids[0]), vertices + 3 * int64_t(ids[1]),
                         vertices + 3 * int64_t(ids[2])};
    const TangentFrame frame = TangentFrameFromTriangle(p[0], p[1], p[2]);
    for (int k = 0; k < 3; ++k) {
      const std::array<float, 2> uv =
          texcoords ? std::array<float, 2>{uvs[2 * ids[k]], uvs[2 * ids[k] + 1]} : PlanarUv(p[k]);
      builder->AddVertex(p[k], frame, uv.data());
    }
  }
}

}  // namespace

ModelMeshBuilder::ModelMeshBuilder(int32_t expected) : expected_count(expected) {
  for (int c = 0; c < 3; ++c) {
    // The bounds start inverted, so the first vertex sets both ends. A builder without vertices
    // keeps them inverted.
    bounds_min[c] = std::numeric_limits<float>::max();
    bounds_max[c] = std::numeric_limits<float>::lowest();
  }
  positions.reserve(expected);
  frames.reserve(expected);
  uvs.reserve(expected);
}

// Appends to the three arrays together, so that one index addresses the same vertex in each.
void ModelMeshBuilder::AddVertex(const float position[3], const TangentFrame& frame,
                                 const float uv[2]) {
  positions.push_back({position[0], position[1], position[2]});
  frames.push_back(frame);
  uvs.push_back({uv[0], uv[1]});
  for (int c = 0; c < 3; ++c) {
    bounds_min[c] = std::min(bounds_min[c], position[c]);
    bounds_max[c] = std::max(bounds_max[c], position[c]);
  }
}

void ModelMeshBuilder::AddTriangle(const float a[3], const float b[3], const float c[3]) {
  const TangentFrame frame = TangentFrameFromTriangle(a, b, c);
  for (const float* p : {a, b, c}) AddVertex(p, frame, PlanarUv(p).data());
}

void ModelMeshBuilder::AddQuad(const float a[3], const float b[3], const float c[3],
                               const float d[3]) {
  // Both triangles run the same way round as the quad, so they face the same side.
  AddTriangle(a, b, d);
  AddTriangle(d, b, c);
}

void DeleteModelMeshBuilder(void* user) {
  delete static_cast<ModelMeshBuilder*>(user);
}

std::array<float, 2> PlanarUv(const float position[3]) {
  return {0.5f * position[0], -0.5f * position[1]};
}

// If exactly one diagonal is level the centre takes its height: g = i = 1, h = 0, j = 3 gives 1.
// Otherwise the higher diagonal midpoint wins: g = 0, i = 2, h = 1, j = 4 gives 2.5.
float CellCentreHeight(float g, float h, float i, float j) {
  if (g == i && h != j) return g;
  if (g != i && h == j) return h;
  return std::max((h + j) * 0.5f, (g + i) * 0.5f);
}

void BuildHeightFieldTriangles(ModelMeshBuilder* builder, const kvModel* m, int index) {
  // The sizes serve as half width in x, half width in y, scale of the samples and depth of the
  // base below zero.
  const float s0 = static_cast<float>(m->hfield_size[4 * index]);
  const float s1 = static_cast<float>(m->hfield_size[4 * index + 1]);
  const float s2 = static_cast<float>(m->hfield_size[4 * index + 2]);
  const float s3 = static_cast<float>(m->hfield_size[4 * index + 3]);
  const int rows = m->hfield_nrow[index], cols = m->hfield_ncol[index];
  const int q = m->vis.quality.numquads;
  const float* samples = m->hfield_data + m->hfield_adr[index];
  auto x = [&](int c) { return GridCoordinate(c, cols, s0); };
  auto y = [&](int r) { return GridCoordinate(r, rows, s1); };
  auto h = [&](int r, int c) { return samples[int64_t(r) * cols + c] * s2; };

  if (rows >= 2 && cols >= 2) {
    for (int r = 0; r + 1 < rows; ++r) {
      for (int c = 0; c + 1 < cols; ++c) {
        const float g = h(r, c), hh = h(r, c + 1), i = h(r + 1, c + 1), j = h(r + 1, c);
        const float a[3] = {x(c), y(r), g};
        const float b[3] = {x(c + 1), y(r), hh};
        const float k[3] = {x(c + 1), y(r + 1), i};
        const float d[3] = {x(c), y(r + 1), j};
        const float centre[3] = {(x(c) + x(c + 1)) * 0.5f, (y(r) + y(r + 1)) * 0.5f,
                                 CellCentreHeight(g, hh, i, j)};
        // The corners a, b, k, d run anticlockwise seen from +z, so the four triangles around the
        // centre face up.
        builder->AddTriangle(a, b, centre);
        builder->AddTriangle(b, k, centre);
        builder->AddTriangle(k, d, centre);
        builder->AddTriangle(d, a, centre);
      }
    }
  }
  if (rows >= 2) {
    // The walls at the two ends in x. With a single column both passes draw at column 0, which the
    // count in CheckHeightField includes.
    for (int c : {0, cols - 1}) {
      for (int r = 0; r + 1 < rows; ++r) {
        const float top0[3] = {x(c), y(r), h(r, c)}, top1[3] = {x(c), y(r + 1), h(r + 1, c)};
        const float bottom0[3] = {x(c), y(r), -s3}, bottom1[3] = {x(c), y(r + 1), -s3};
        // The corner order differs per end so that each wall faces outwards: -x at column 0, +x at
        // the last of several columns.
        if (c == 0) {
          builder->AddQuad(top0, top1, bottom1, bottom0);
        } else {
          builder->AddQuad(top1, top0, bottom0, bottom1);
        }
      }
    }
  }
  if (cols >= 2) {
    for (int r : {0, rows - 1}) {
      for (int c = 0; c + 1 < cols; ++c) {
        const float top0[3] = {x(c), y(r), h(r, c)}, top1[3] = {x(c + 1), y(r), h(r, c + 1)};
        const float bottom0[3] = {x(c), y(r), -s3}, bottom1[3] = {x(c + 1), y(r), -s3};
        if (r == 0) {
          builder->AddQuad(top0, bottom0, bottom1, top1);
        } else {
          builder->AddQuad(top1, bottom1, bottom0, top0);
        }
      }
    }
  }
  // The base has its own q by q grid, independent of the samples, and its triangles face -z. With
  // q = 4 and s0 = 2 the x coordinates are -2, -1, 0, 1 and 2.
  for (int i = 0; i < q; ++i) {
    for (int j = 0; j < q; ++j) {
      auto base_x = [&](int k) { return (static_cast<float>(k) / (q * 0.5f) - 1.0f) * s0; };
      auto base_y = [&](int k) { return (static_cast<float>(k) / (q * 0.5f) - 1.0f) * s1; };
      const float p00[3] = {base_x(j), base_y(i), -s3};
      const float p01[3] = {base_x(j), base_y(i + 1), -s3};
      const float p10[3] = {base_x(j + 1), base_y(i), -s3};
      const float p11[3] = {base_x(j + 1), base_y(i + 1), -s3};
      builder->AddTriangle(p00, p01, p10);
      builder->AddTriangle(p10, p01, p11);
    }
  }
}

bool BuildModelMeshData(kvrfMeshConfig_* config, kvrfMeshData_* data, const kvModel* m, int index,
                        int type) {
  // A hull is addressed by the index of its mesh, so it shares the mesh limit.
  const int64_t limit = type == kModelHeightField ? m->nhfield : m->nmesh;
  if (index < 0 || index >= limit) {
    kvu_error("Invalid index %d for type %d", index, type);
    return false;
  }
  int64_t expected = 0;
  int32_t hull_faces = 0;
  const int* hull = nullptr;
  if (type == kModelHeightField) {
    if (!CheckHeightField(m, index, &expected)) return false;
  } else if (type == kModelConvexHull) {
    if (!CheckHull(m, index, &hull_faces, &hull)) return false;
    expected = 3 * int64_t(hull_faces);
  } else {
    if (!CheckMesh(m, index)) return false;
    expected = 3 * int64_t(m->mesh_facenum[index]);
  }

  // Held by a unique_ptr so that an early return or an exception frees it; ownership leaves at the
  // end through release().
  auto builder = std::make_unique<ModelMeshBuilder>(static_cast<int32_t>(expected));
  if (type == kModelHeightField) {
    BuildHeightFieldTriangles(builder.get(), m, index);
  } else {
    const int64_t emitted =
        type == kModelConvexHull ? 3 * int64_t(hull_faces) : 3 * int64_t(m->mesh_facenum[index]);
    if (builder->expected_count != emitted) {
      kvu_error("Invalid vertex count (%d vs %d).", builder->expected_count,
                static_cast<int>(emitted));
      return false;
    }
    if (type == kModelConvexHull) {
      AppendHull(builder.get(), m, index, hull_faces, hull);
    } else {
      AppendMesh(builder.get(), m, index);
    }
  }

  const int64_t n = builder->expected_count;
  config->max_vertices = n;
  config->max_indices = n;
  config->num_attributes = 3;
  config->attributes[0] = {VERTEX_ATTRIBUTE_USAGE_POSITION, VERTEX_ATTRIBUTE_TYPE_FLOAT3};
  config->attributes[1] = {VERTEX_ATTRIBUTE_USAGE_TANGENTS, VERTEX_ATTRIBUTE_TYPE_FLOAT4};
  config->attributes[2] = {VERTEX_ATTRIBUTE_USAGE_UV, VERTEX_ATTRIBUTE_TYPE_FLOAT2};
  // 65534 vertices still take 16-bit indices; 65535 take 32-bit ones.
  config->index_type = n >= kModelMeshU32Threshold ? INDEX_TYPE_U32 : INDEX_TYPE_U16;
  config->primitive_type = MESH_PRIMITIVE_TYPE_TRIANGLES;

  data->num_vertices = n;
  data->vertex_data[0] = builder->positions.data();
  data->vertex_data[1] = builder->frames.data();
  data->vertex_data[2] = builder->uvs.data();
  data->num_indices = n;
  data->indices = nullptr;
  std::copy_n(builder->bounds_min, 3, data->bounds_min);
  std::copy_n(builder->bounds_max, 3, data->bounds_max);
  data->release = &DeleteModelMeshBuilder;
  // Done last: from here the record owns the builder, and nothing after this step can fail.
  data->user_data = builder.release();
  return true;
}

}  // namespace kinevo
