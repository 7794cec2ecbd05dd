// Ray casts against flexes (kv_rayFlex): vertices as spheres of the flex radius, element faces as
// triangles. Edges are hit through their end vertices; the flex layer is not used (every element
// counts).
#include <kinevo/kinevo.h>

#include <algorithm>

#include "ray_shapes.h"

namespace {

// The faces of one element: its triangle (dim 2) or the four faces of its tetrahedron (dim 3).
int ElementFaces(int dim, const int* elem, int faces[4][3]) {
  if (dim == 2) {
    std::copy_n(elem, 3, faces[0]);
    return 1;
  }
  if (dim != 3) return 0;
  const int corners[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  for (int f = 0; f < 4; f++) {
    for (int k = 0; k < 3; k++) faces[f][k] = elem[corners[f][k]];
  }
  return 4;
}

}  // namespace

extern "C" {

kvtNum kv_rayFlex(const kvModel* m, const kvData* d, int flex_layer, kvtByte flg_vert,
                  kvtByte flg_edge, kvtByte flg_face, kvtByte flg_skin, int flexid,
                  const kvtNum pnt[3], const kvtNum vec[3], int vertid[1], kvtNum normal[3]) {
  (void)flex_layer;
  if (vertid) vertid[0] = -1;
  if (normal) kvu_zero3(normal);
  if (!m || !d || !pnt || !vec || flexid < 0 || flexid >= m->nflex) return -1;
  int nvert = m->flex_vertnum[flexid];
  const double* xpos = d->flexvert_xpos + 3 * static_cast<size_t>(m->flex_vertadr[flexid]);
  double best = -1, best_normal[3] = {0, 0, 0};
  int best_vert = -1;
  auto take = [&](double t, int v, const double n[3]) {
    if (t >= 0 && (best < 0 || t < best)) {
      best = t;
      best_vert = v;
      kvu_copy3(best_normal, n);
    }
  };
  if (flg_vert || flg_edge) {
    double size[3] = {m->flex_radius[flexid], 0, 0};
    for (int v = 0; v < nvert; v++) {
      double local[3], n[3];
      kvu_sub3(local, pnt, xpos + 3 * v);
      take(kinevo::ray::sphere(size, local, vec, n), v, n);
    }
  }
  if (flg_face || flg_skin) {
    int dim = m->flex_dim[flexid];
    const int* elems = m->flex_elem + m->flex_elemdataadr[flexid];
    for (int e = 0; e < m->flex_elemnum[flexid]; e++) {
      int faces[4][3];
      int nface = ElementFaces(dim, elems + (dim + 1) * e, faces);
      for (int f = 0; f < nface; f++) {
        if (std::any_of(faces[f], faces[f] + 3, [&](int v) { return v < 0 || v >= nvert; })) {
          continue;
        }
        const double* a = xpos + 3 * faces[f][0];
        const double* b = xpos + 3 * faces[f][1];
        const double* c = xpos + 3 * faces[f][2];
        double t = kinevo::ray::triangle(a, b, c, pnt, vec);
        if (t < 0 || (best >= 0 && t >= best)) continue;
        // The face's corner nearest to the hit point names the vertex.
        double hit[3] = {pnt[0] + t * vec[0], pnt[1] + t * vec[1], pnt[2] + t * vec[2]};
        int nearest = faces[f][0];
        for (int k = 1; k < 3; k++) {
          if (kvu_dist3(hit, xpos + 3 * faces[f][k]) < kvu_dist3(hit, xpos + 3 * nearest)) {
            nearest = faces[f][k];
          }
        }
        double e1[3], e2[3], n[3];
        kvu_sub3(e1, b, a);
        kvu_sub3(e2, c, a);
        kvu_cross(n, e1, e2);
        kvu_normalize3(n);
        if (kvu_dot3(n, vec) > 0) kvu_scl3(n, n, -1);
        take(t, nearest, n);
      }
    }
  }
  if (best >= 0) {
    if (vertid) vertid[0] = best_vert;
    if (normal) kvu_copy3(normal, best_normal);
  }
  return best;
}

}  // extern "C"
