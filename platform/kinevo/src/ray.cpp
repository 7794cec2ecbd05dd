// Ray casts against the model's geoms (kv_ray), and the flex and skin variants.
#include <kinevo/kinevo.h>

#include <cmath>

#include "internal.h"
#include "ray_script.h"
#include "ray_shapes.h"

namespace {

using ShapeFn = double (*)(const double[3], const double[3], const double[3], double[3]);

// A null result makes kv_ray skip the geom, so a type without a routine neither gets hit nor hides
// what lies behind it.
ShapeFn shapeOf(int type) {
  switch (type) {
    case kvGEOM_PLANE: return kinevo::ray::plane;
    case kvGEOM_SPHERE: return kinevo::ray::sphere;
    case kvGEOM_CAPSULE: return kinevo::ray::capsule;
    case kvGEOM_ELLIPSOID: return kinevo::ray::ellipsoid;
    case kvGEOM_CYLINDER: return kinevo::ray::cylinder;
    case kvGEOM_BOX: return kinevo::ray::box;
    default: return nullptr;  // height fields, meshes and SDFs are not ray-cast
  }
}

// Static geoms are those whose body is welded to body 0; they drop out when flg_static is zero. A
// null geomgroup turns group filtering off. With one given, a geom whose group lies outside
// 0..kvNGROUP-1 is left out.
bool included(const kvModel* m, int g, const kvtByte* geomgroup, kvtByte flg_static, int bodyexclude) {
  int body = m->geom_bodyid[g];
  if (body == bodyexclude) return false;
  if (!flg_static && body >= 0 && body < m->nbody && m->body_weldid[body] == 0) return false;
  if (geomgroup) {
    int group = m->geom_group[g];
    if (group < 0 || group >= kvNGROUP || !geomgroup[group]) return false;
  }
  return true;
}

}  // namespace

extern "C" {

kvtNum kv_ray(const kvModel* m, const kvData* d, const kvtNum pnt[3], const kvtNum vec[3],
              const kvtByte* geomgroup, kvtByte flg_static, int bodyexclude, int* geomid,
              kvtNum normal[3]) {
  // Both outputs are reset before the first return, so errors and misses report -1 and a zero
  // normal.
  if (geomid) *geomid = -1;
  if (normal) kvu_zero3(normal);

  double scripted;
  int scripted_id;
  double scripted_normal[3];
  // Runs ahead of the argument checks, so a queued result is returned even for null arguments, and
  // each call uses one up.
  if (kinevo::ray::popScripted(&scripted, &scripted_id, scripted_normal)) {
    if (geomid) *geomid = scripted_id;
    if (normal) kvu_copy3(normal, scripted_normal);
    return scripted;
  }

  if (!m || !d || !pnt || !vec) {
    kvu_error("kv_ray: null argument");
    return -1;
  }
  if (!kinevo::internal::DataFits(m, d, "kv_ray")) return -1;
  // Distances count multiples of vec, which need not be unit length: with vec (0,0,2), a surface 4
  // units ahead gives 2. A zero vec has no such scale.
  if (kvu_dot3(vec, vec) == 0) {
    kvu_error("kv_ray: the ray direction is zero");
    return -1;
  }

  double best = -1;
  int best_id = -1;
  double best_normal[3] = {0, 0, 0};
  for (int g = 0; g < m->ngeom; g++) {
    if (!included(m, g, geomgroup, flg_static, bodyexclude)) continue;
    ShapeFn shape = shapeOf(m->geom_type[g]);
    if (!shape) continue;
    const double* pos = d->geom_xpos + 3 * g;
    const double* mat = d->geom_xmat + 9 * g;
    // Into the geom's frame: p = R'(pnt - pos), v = R'vec; the distance is the same in both.
    double rel[3], lp[3], lv[3], ln[3];
    kvu_sub3(rel, pnt, pos);
    kvu_mulMatTVec3(lp, mat, rel);
    kvu_mulMatTVec3(lv, mat, vec);
    double t = shape(m->geom_size + 3 * g, lp, lv, ln);
    // A negative best means no hit yet. The strict comparison leaves a tie with the lower geom
    // index.
    if (t >= 0 && (best < 0 || t < best)) {
      best = t;
      best_id = g;
      // The normal goes back to world axes through R. The shape routines write ln only on a hit,
      // so it must not be read outside this branch.
      kvu_mulMatVec3(best_normal, mat, ln);
    }
  }
  if (geomid) *geomid = best_id;
  if (normal && best >= 0) kvu_copy3(normal, best_normal);
  return best;
}

// Tests each face in turn and returns the nearest distance in multiples of vec, or -1 with
// vertid[0] at -1.
kvtNum kvu_raySkin(int nface, int nvert, const int* face, const float* vert, const kvtNum pnt[3],
                   const kvtNum vec[3], int vertid[1]) {
  if (vertid) vertid[0] = -1;
  if (nface <= 0 || nvert <= 0 || !face || !vert || !pnt || !vec) return -1;
  double best = -1;
  int best_face = -1;
  for (int f = 0; f < nface; f++) {
    double corner[3][3];
    bool valid = true;
    for (int k = 0; k < 3; k++) {
      int v = face[3 * f + k];
      // One bad index drops the whole face but not the others. As best_face can then only name a
      // face with valid indices, the vertex search below uses them without checking again.
      if (v < 0 || v >= nvert) {
        valid = false;
        break;
      }
      for (int i = 0; i < 3; i++) corner[k][i] = vert[3 * v + i];
    }
    if (!valid) continue;
    double t = kinevo::ray::triangle(corner[0], corner[1], corner[2], pnt, vec);
    if (t >= 0 && (best < 0 || t < best)) {
      best = t;
      best_face = f;
    }
  }
  if (best >= 0 && vertid) {
    // The hit face's vertex nearest to the hit point.
    double hit[3] = {pnt[0] + best * vec[0], pnt[1] + best * vec[1], pnt[2] + best * vec[2]};
    double nearest = -1;
    for (int k = 0; k < 3; k++) {
      int v = face[3 * best_face + k];
      double p[3] = {vert[3 * v], vert[3 * v + 1], vert[3 * v + 2]};
      double dist = kvu_dist3(p, hit);
      if (nearest < 0 || dist < nearest) {
        nearest = dist;
        vertid[0] = v;
      }
    }
  }
  return best;
}

}  // extern "C"
