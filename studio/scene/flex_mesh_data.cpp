/*
 * Turns a flex's simulated vertices into a triangle list where each corner has its own vertex
 * record, and computes which index range belongs to which material. Both entry points read the
 * flex through ReadFlexModel, group it with GroupByMaterial and walk the materials in the same
 * order, so the ranges fit the mesh only while their counts agree with what is emitted. For the
 * mesh, vertex normals are smoothed first, then triangles go material by material into storage
 * sized beforehand, and bounds are gathered last.
 */
#include "studio/scene/flex_mesh_data.h"

#include <algorithm>
#include <cmath>

#include "studio/scene/flex_model_view.h"
#include "studio/scene/triangle_frame.h"

namespace kinevo {

namespace {

// Distinct element materials in order of first appearance, and with two or more of them the
// material of every shell fragment.
struct MaterialGrouping {
  std::vector<int> materials;
  std::vector<int> fragment_material;  // empty with fewer than two materials

  bool Single() const { return materials.size() < 2; }
};

bool ElementContains(const FlexModelView& v, int e, const int* ids, int n) {
  const int* element = v.Element(e);
  for (int k = 0; k < n; ++k) {
    if (std::find(element, element + v.ElementSize(), ids[k]) == element + v.ElementSize()) {
      return false;
    }
  }
  return true;
}

MaterialGrouping GroupByMaterial(const FlexModelView& v) {
  MaterialGrouping g;
  for (int e = 0; e < v.elemnum; ++e) {
    const int material = v.Material(e);
    if (std::find(g.materials.begin(), g.materials.end(), material) == g.materials.end()) {
      g.materials.push_back(material);
    }
  }
  // Dimensions without a fragment layout leave fragment_material empty even with several
  // materials, so FragmentIn must not be called for them. The return also keeps Material(0) from
  // being read when there are no elements.
  if (g.Single() || v.FragmentSize() == 0) return g;
  g.fragment_material.assign(v.shellnum, v.Material(0));
  for (int s = 0; s < v.shellnum; ++s) {
    // The first element holding all of the fragment's vertices decides, so a fragment shared by
    // two materials goes to the lower element index. One that matches no element keeps element 0's
    // material and is still drawn.
    for (int e = 0; e < v.elemnum; ++e) {
      if (ElementContains(v, e, v.Fragment(s), v.FragmentSize())) {
        g.fragment_material[s] = v.Material(e);
        break;
      }
    }
  }
  return g;
}

bool ElementIn(const FlexModelView& v, const MaterialGrouping& g, int e, int material) {
  return g.Single() || v.Material(e) == material;
}

bool FragmentIn(const MaterialGrouping& g, int s, int material) {
  return g.Single() || g.fragment_material[s] == material;
}

// Sizes the storage, so it must equal what emit_material writes. A sheet has a front and a back
// per element and two wall triangles per boundary edge: 2 elements with 4 edges give 2 * (2 + 4) =
// 12.
int TriangleCount(const FlexModelView& v) {
  if (v.dim == 2) return 2 * (v.elemnum + v.shellnum);
  if (v.dim == 3) return v.shellnum;
  return 0;
}

void Normalize(float n[3]) {
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The negated comparison also catches NaN, which a plain length <= 1e-16f test would let through
  // to the division.
  if (!(length > 1e-16f)) {
    n[0] = 1;
    n[1] = n[2] = 0;
    return;
  }
  for (int c = 0; c < 3; ++c) n[c] /= length;
}

// Smoothed vertex normals: the sum of the unit normals of the triangles at each vertex.
std::vector<float> VertexNormals(const FlexModelView& v, const std::vector<float>& p) {
  // Either source has three ids per entry: the elements of a sheet or the boundary triangles of a
  // solid. Callers must have ruled out other dimensions first.
  const bool elements = v.dim == 2;
  const int count = elements ? v.elemnum : v.shellnum;
  auto ids_of = [&](int i) { return elements ? v.Element(i) : v.Fragment(i); };
  // One normal per flex vertex (ids were checked against the vertex count): boundary vertices
  // that no triangle touches keep the fallback normal.
  std::vector<float> normals(3 * static_cast<size_t>(v.vertnum), 0.0f);
  for (int i = 0; i < count; ++i) {
    const int* ids = ids_of(i);
    const std::array<float, 3> n = TriangleNormal(&p[3 * ids[0]], &p[3 * ids[1]], &p[3 * ids[2]]);
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) normals[3 * ids[k] + c] += n[c];
    }
  }
  for (size_t i = 0; i < normals.size(); i += 3) Normalize(&normals[i]);
  return normals;
}

void CopyUv(float* vertex, const float* uv) {
  vertex[7] = uv[0];
  vertex[8] = uv[1];
}

void WriteSide(float* out, int floats, const float* a, const float* b, const float* c,
               TangentFrame frame) {
  for (const float* p : {a, b, c}) {
    std::copy_n(p, 3, out);
    std::copy_n(frame.data(), 4, out + 3);
    out += floats;
  }
}

}  // namespace

void WriteFlexTriangle(float* out, int floats_per_vertex, const std::vector<float>& positions,
                       const std::vector<float>& normals, float offset, bool flat, const int ids[3],
                       int second, int third) {
  // Swapping second and third reverses the winding, which turns the back of a sheet away from its
  // front; a flat frame is computed from this same order.
  const int order[3] = {ids[0], ids[second], ids[third]};
  TangentFrame shared{};
  if (flat) {
    shared = TangentFrameFromTriangle(&positions[3 * order[0]], &positions[3 * order[1]],
                                      &positions[3 * order[2]]);
  }
  const float sign = offset >= 0 ? 1.0f : -1.0f;
  for (int k = 0; k < 3; ++k) {
    float* vertex = out + k * floats_per_vertex;
    const float* p = &positions[3 * order[k]];
    const float* n = &normals[3 * order[k]];
    for (int c = 0; c < 3; ++c) vertex[c] = p[c] + offset * n[c];
    if (flat) {
      std::copy_n(shared.data(), 4, vertex + 3);
    } else {
      const float signed_normal[3] = {sign * n[0], sign * n[1], sign * n[2]};
      const TangentFrame frame = FrameOfNormal(signed_normal);
      std::copy_n(frame.data(), 4, vertex + 3);
    }
  }
}

std::vector<FlexSegment> FlexMaterialSegments(const kvModel* m, int flex) {
  FlexModelView v;
  if (!ReadFlexModel(m, flex, &v)) return {};
  const MaterialGrouping g = GroupByMaterial(v);
  std::vector<FlexSegment> segments;
  int32_t first = 0;
  for (int material : g.materials) {
    int elements = 0, fragments = 0;
    for (int e = 0; e < v.elemnum; ++e) elements += ElementIn(v, g, e, material);
    for (int s = 0; s < v.shellnum && v.FragmentSize() > 0; ++s) {
      fragments += FragmentIn(g, s, material);
    }
    int32_t count = 0;
    // Each element and each boundary edge yields two triangles, so six indices: 2 elements and 3
    // edges take 30, and the next material then starts 30 indices later.
    if (v.dim == 2) count = 6 * (elements + fragments);
    if (v.dim == 3) count = 3 * fragments;
    segments.push_back({material, first, count});
    first += count;
  }
  return segments;
}

bool MakeFlexMeshData(const kvModel* m, const kvData* d, int flex, InterleavedMeshData* out) {
  FlexModelView v;
  if (!d || !ReadFlexModel(m, flex, &v)) return false;
  bool ok = true;
  if (v.dim != 2 && v.dim != 3) {
    kvu_error("Unsupported flex dimension: %d", v.dim);
    ok = false;
  }
  const int64_t triangles = ok ? TriangleCount(v) : 0;
  const bool uv = v.texcoordadr >= 0;
  // Allocated even for an unsupported dimension, with zero triangles, so the caller gets an empty
  // mesh along with the false result.
  out->Allocate(3 * triangles, 3 * triangles, uv);
  if (!ok) return false;

  // Rebased to the flex's first vertex, so the flex-local ids of elements and fragments index p
  // and normals directly.
  std::vector<float> p(3 * static_cast<size_t>(v.vertnum));
  for (size_t i = 0; i < p.size(); ++i)
    p[i] = static_cast<float>(d->flexvert_xpos[3 * v.vertadr + i]);
  const float r = static_cast<float>(m->flex_radius[flex]);
  const bool flat = m->flex_flatskin[flex] != 0;
  const std::vector<float> normals = VertexNormals(v, p);
  const MaterialGrouping g = GroupByMaterial(v);
  const int floats = out->floats_per_vertex;

  int64_t written = 0;
  // Hands out room for three vertices and moves on: the fifth call returns vertex 12.
  auto next = [&]() { return out->Vertex(3 * written++); };
  auto emit_material = [&](int material) {
    if (v.dim == 2) {
      for (int e = 0; e < v.elemnum; ++e) {
        if (!ElementIn(v, g, e, material)) continue;
        const int* ids = v.Element(e);
        const int* tex = v.ElementTexcoords(e);
        float* front = next();
        WriteFlexTriangle(front, floats, p, normals, r, flat, ids, 1, 2);
        float* back = next();
        WriteFlexTriangle(back, floats, p, normals, -r, flat, ids, 2, 1);
        if (uv) {
          // Must mirror the corner orders passed to WriteFlexTriangle above, or the back's
          // coordinates would land on the wrong corners.
          const int front_order[3] = {0, 1, 2}, back_order[3] = {0, 2, 1};
          for (int k = 0; k < 3; ++k) {
            CopyUv(front + k * floats, v.Texcoord(tex[front_order[k]]));
            CopyUv(back + k * floats, v.Texcoord(tex[back_order[k]]));
          }
        }
      }
      for (int s = 0; s < v.shellnum; ++s) {
        if (!FragmentIn(g, s, material)) continue;
        const int a = v.Fragment(s)[0], b = v.Fragment(s)[1];
        const float* pa = &p[3 * a];
        const float* pb = &p[3 * b];
        const float* na = &normals[3 * a];
        const float* nb = &normals[3 * b];
        float a_up[3], a_down[3], b_up[3], b_down[3];
        for (int c = 0; c < 3; ++c) {
          a_up[c] = pa[c] + r * na[c];
          a_down[c] = pa[c] - r * na[c];
          b_up[c] = pb[c] + r * nb[c];
          b_down[c] = pb[c] - r * nb[c];
        }
        const float e[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        const float back_edge[3] = {-e[0], -e[1], -e[2]};
        float n1[3] = {e[1] * nb[2] - e[2] * nb[1], e[2] * nb[0] - e[0] * nb[2],
                       e[0] * nb[1] - e[1] * nb[0]};
        float n2[3] = {back_edge[1] * na[2] - back_edge[2] * na[1],
                       back_edge[2] * na[0] - back_edge[0] * na[2],
                       back_edge[0] * na[1] - back_edge[1] * na[0]};
        const float l1 = std::sqrt(n1[0] * n1[0] + n1[1] * n1[1] + n1[2] * n1[2]);
        const float l2 = std::sqrt(n2[0] * n2[0] + n2[1] * n2[1] + n2[2] * n2[2]);
        // n2 comes from the reversed edge, so the sign tests bring it to the same side as n1. With
        // edge (1, 0, 0), vertex normals (0, 0, 1) and r > 0, n1 is (0, -1, 0) and n2 turns from
        // (0, 1, 0) to (0, -1, 0), which agrees with the winding of both wall triangles.
        for (int c = 0; c < 3; ++c) {
          n1[c] = (r < 0 ? -n1[c] : n1[c]) / l1;
          n2[c] = (r > 0 ? -n2[c] : n2[c]) / l2;
        }
        float* side1 = next();
        WriteSide(side1, floats, a_up, b_down, b_up, FrameOfNormal(n1));
        float* side2 = next();
        WriteSide(side2, floats, b_down, a_up, a_down, FrameOfNormal(n2));
        if (uv) {
          // Walls look coordinates up by vertex id, not by the element's own coordinate ids. Both
          // pushed copies of a vertex share one coordinate, so the texture does not vary across
          // the thickness.
          CopyUv(side1, v.Texcoord(a));
          CopyUv(side1 + floats, v.Texcoord(b));
          CopyUv(side1 + 2 * floats, v.Texcoord(b));
          CopyUv(side2, v.Texcoord(b));
          CopyUv(side2 + floats, v.Texcoord(a));
          CopyUv(side2 + 2 * floats, v.Texcoord(a));
        }
      }
    } else {
      for (int s = 0; s < v.shellnum; ++s) {
        if (!FragmentIn(g, s, material)) continue;
        const int* ids = v.Fragment(s);
        float* triangle = next();
        WriteFlexTriangle(triangle, floats, p, normals, r, flat, ids, 1, 2);
        if (uv) {
          for (int k = 0; k < 3; ++k) CopyUv(triangle + k * floats, v.Texcoord(ids[k]));
        }
      }
    }
  };
  if (g.Single()) {
    // Without elements the 0 is never compared, because Single() makes both filters accept
    // everything; shell fragments are still written.
    emit_material(g.materials.empty() ? 0 : g.materials[0]);
  } else {
    for (int material : g.materials) emit_material(material);
  }
  for (int64_t i = 0; i < 3 * written; ++i) out->ExtendBounds(out->Vertex(i));
  return true;
}

MeshPtr BuildFlexMeshData(RenderContext* context, const kvModel* m, const kvData* d, int flex) {
  InterleavedMeshData mesh;
  // A false result alone does not give null: the vertices must also be unset, as when the flex was
  // rejected before Allocate ran.
  if (!MakeFlexMeshData(m, d, flex, &mesh) && !mesh.vertices) return nullptr;
  return UploadInterleavedMesh(context, std::move(mesh));
}

}  // namespace kinevo
