/*
 * Turns a viewport point into a world ray and finds what that ray hits first. The camera's frame
 * and frustum give the ray; separate searches over geoms, flexes and skins then each return their
 * own nearest hit, or a result whose distance is still -1, and the smallest distance wins. Skins
 * need the most work: their vertices are rebuilt from the bodies' current poses before the ray is
 * cast. No state is kept between calls.
 */
#include "studio/ux/interaction/pick.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "studio/ux/interaction/perturb.h"

namespace kinevo::studio {
namespace {

// Floor for a normal's length: a vertex whose normal is zero is then scaled without a division by
// zero and stays where it is.
constexpr double kMinNormal = 1e-15;
constexpr int kMaxGroup = kvNGROUP - 1;

struct Ray {
  double origin[3];
  double direction[3];
};

// Builds the ray from offsets on the near plane. ver runs from zver[1] at y = 0 to -zver[0] at y =
// 1: with both 0.1 and y = 0.25 it is 0.2 * 0.75 - 0.1 = 0.05. The width comes from the height and
// the aspect ratio; zhor only shifts the centre, for a frustum that is not symmetric.
Ray CameraRay(const kvModel* m, const kvData* d, const kvvCamera* cam, double x, double y,
              double aspect_ratio) {
  double head[3], forward[3], up[3], right[3];
  kvv_cameraFrame(head, forward, up, right, d, cam);
  float zver[2], zhor[2], zclip[2];
  kvv_cameraFrustum(zver, zhor, zclip, m, cam);
  double vb = zver[0], vt = zver[1], hl = zhor[0], hr = zhor[1], near = zclip[0];
  double h = vb + vt;
  double ver = h * (1 - y) - vb;
  double hor = (2 * x - 1) * h * aspect_ratio / 2 + (hr - hl) / 2;
  Ray ray;
  // Orthographic rays differ in origin and share the forward direction; perspective rays share the
  // origin and differ in direction. The latter is normalised so that a distance along it is a
  // world length.
  if (IsOrthographic(m, cam)) {
    for (int i = 0; i < 3; i++) {
      ray.origin[i] = head[i] + ver * up[i] + hor * right[i];
      ray.direction[i] = forward[i];
    }
  } else {
    kvu_copy3(ray.origin, head);
    for (int i = 0; i < 3; i++) ray.direction[i] = near * forward[i] + ver * up[i] + hor * right[i];
    kvu_normalize3(ray.direction);
  }
  return ray;
}

PickResult GeomCandidate(const kvModel* m, const kvData* d, const kvvOption* opt, const Ray& ray) {
  PickResult c;
  int geom = -1;
  double dist = kv_ray(m, d, ray.origin, ray.direction, opt->geomgroup, opt->flags[kvVIS_STATIC],
                       -1, &geom, nullptr);
  if (dist >= 0 && geom >= 0 && geom < m->ngeom) {
    c.dist = dist;
    c.geom = geom;
    c.body = m->geom_bodyid[geom];
    for (int i = 0; i < 3; i++) c.point[i] = ray.origin[i] + dist * ray.direction[i];
  }
  return c;
}

PickResult FlexCandidate(const kvModel* m, const kvData* d, const kvvOption* opt, const Ray& ray) {
  PickResult best;
  kvtByte vert = opt->flags[kvVIS_FLEXVERT], edge = opt->flags[kvVIS_FLEXEDGE];
  kvtByte face = opt->flags[kvVIS_FLEXFACE], skin = opt->flags[kvVIS_FLEXSKIN];
  if (!(vert || edge || face || skin) || m->nflex <= 0) return best;
  for (int i = 0; i < m->nflex; i++) {
    int vertid = -1;
    double dist = kv_rayFlex(m, d, opt->flex_layer, vert, edge, face, skin, i, ray.origin,
                             ray.direction, &vertid, nullptr);
    // The strict comparison leaves an equal distance with the flex of lower index.
    if (dist >= 0 && (best.dist < 0 || dist < best.dist)) {
      best.dist = dist;
      best.flex = i;
      best.body = kvv_flexBodyId(m, d, i, vertid, best.point);
    }
  }
  return best;
}

// The body of the skin's bone with the largest weight on vertex `v` (the first on ties).
int SkinVertexBody(const kvModel* m, int skin, int v) {
  int body = -1;
  float weight = 0;
  // Lets the first weight found count even when it is 0, which would not pass the comparison with
  // the initial weight. The body stays -1 when no bone lists the vertex.
  bool found = false;
  int first = m->skin_boneadr[skin];
  for (int bone = first; bone < first + m->skin_bonenum[skin]; bone++) {
    int adr = m->skin_bonevertadr[bone];
    for (int k = adr; k < adr + m->skin_bonevertnum[bone]; k++) {
      if (m->skin_bonevertid[k] != v) continue;
      if (!found || m->skin_bonevertweight[k] > weight) {
        found = true;
        weight = m->skin_bonevertweight[k];
        body = m->skin_bonebodyid[bone];
      }
    }
  }
  return body;
}

// Skinned (and inflated) vertex positions of skin s into `pos`; `normal` is work space.
void SkinPositions(const kvModel* m, const kvData* d, int s, std::vector<float>& pos,
                   std::vector<float>& normal) {
  int nvert = m->skin_vertnum[s];
  const float* rest = m->skin_vert + 3 * static_cast<size_t>(m->skin_vertadr[s]);
  // The bones' shares are added up below, so the buffer must start at zero even when it still
  // holds another skin; a vertex that no bone lists stays at the world origin.
  pos.assign(3 * static_cast<size_t>(nvert), 0.0f);
  int first = m->skin_boneadr[s];
  for (int bone = first; bone < first + m->skin_bonenum[s]; bone++) {
    int body = m->skin_bonebodyid[bone];
    double bind_quat[4], bind_inv[4], q[4], rot[9], t[3];
    double bind_pos[3];
    for (int i = 0; i < 4; i++) bind_quat[i] = m->skin_bonebindquat[4 * bone + i];
    for (int i = 0; i < 3; i++) bind_pos[i] = m->skin_bonebindpos[3 * bone + i];
    // Each bone takes a rest point p to rot * (p - bind_pos) + xpos, with the constant part
    // gathered in t. Without rotation, a bind position at z = 1 and a body at z = 3 give t a z of
    // 2, so a point at z = 1.5 lands at 3.5.
    kvu_negQuat(bind_inv, bind_quat);
    kvu_mulQuat(q, d->xquat + 4 * body, bind_inv);
    kvu_quat2Mat(rot, q);
    double moved[3];
    kvu_mulMatVec3(moved, rot, bind_pos);
    kvu_sub3(t, d->xpos + 3 * body, moved);
    int adr = m->skin_bonevertadr[bone];
    for (int k = adr; k < adr + m->skin_bonevertnum[bone]; k++) {
      int v = m->skin_bonevertid[k];
      if (v < 0 || v >= nvert) continue;
      double w = m->skin_bonevertweight[k];
      double p[3] = {rest[3 * v], rest[3 * v + 1], rest[3 * v + 2]}, rp[3];
      kvu_mulMatVec3(rp, rot, p);
      // The weights are not normalised here: a vertex is a true average of its bones' placements
      // only if its weights add up to 1.
      for (int i = 0; i < 3; i++) pos[3 * v + i] += static_cast<float>(w * (rp[i] + t[i]));
    }
  }
  float inflate = m->skin_inflate[s];
  if (inflate == 0) return;
  int nface = m->skin_facenum[s];
  const int* faces = m->skin_face + 3 * static_cast<size_t>(m->skin_faceadr[s]);
  normal.assign(3 * static_cast<size_t>(nvert), 0.0f);
  for (int f = 0; f < nface; f++) {
    const int* tri = faces + 3 * f;
    if (std::any_of(tri, tri + 3, [&](int v) { return v < 0 || v >= nvert; })) continue;
    double p0[3], e1[3], e2[3], n[3];
    for (int i = 0; i < 3; i++) {
      p0[i] = pos[3 * tri[0] + i];
      e1[i] = pos[3 * tri[1] + i] - p0[i];
      e2[i] = pos[3 * tri[2] + i] - p0[i];
    }
    // The cross product keeps its length, twice the triangle's area, so larger faces count more in
    // the vertex normal.
    kvu_cross(n, e1, e2);
    for (int k = 0; k < 3; k++) {
      for (int i = 0; i < 3; i++) normal[3 * tri[k] + i] += static_cast<float>(n[i]);
    }
  }
  for (int v = 0; v < nvert; v++) {
    float* n = &normal[3 * v];
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    float scale = 1.0f / std::max(length, static_cast<float>(kMinNormal));
    for (int i = 0; i < 3; i++) pos[3 * v + i] += inflate * n[i] * scale;
  }
}

PickResult SkinCandidate(const kvModel* m, const kvData* d, const kvvOption* opt, const Ray& ray) {
  PickResult best;
  if (!opt->flags[kvVIS_SKIN]) return best;
  std::vector<float> pos, normal;
  for (int s = 0; s < m->nskin; s++) {
    int group = std::clamp(m->skin_group[s], 0, kMaxGroup);
    if (!opt->skingroup[group]) continue;
    SkinPositions(m, d, s, pos, normal);
    int vertid = -1;
    const int* faces = m->skin_face + 3 * static_cast<size_t>(m->skin_faceadr[s]);
    double dist = kvu_raySkin(m->skin_facenum[s], m->skin_vertnum[s], faces, pos.data(), ray.origin,
                              ray.direction, &vertid);
    if (dist >= 0 && vertid >= 0 && (best.dist < 0 || dist < best.dist)) {
      best.dist = dist;
      best.skin = s;
      // The point is the position of the reported vertex, while dist is that of the ray's hit; the
      // same vertex decides the body.
      for (int i = 0; i < 3; i++) best.point[i] = pos[3 * vertid + i];
      best.body = SkinVertexBody(m, s, vertid);
    }
  }
  return best;
}

}  // namespace

PickResult Pick(const kvModel* m, const kvData* d, const kvvCamera* cam, float x, float y,
                float aspect_ratio, const kvvOption* opt) {
  PickResult result;
  // Checked before the ray is built, since that looks a fixed camera up by this index.
  if (cam->type == kvCAMERA_FIXED && (cam->fixedcamid < 0 || cam->fixedcamid >= m->ncam)) {
    return result;
  }
  Ray ray = CameraRay(m, d, cam, x, y, aspect_ratio);
  // The order of this list and the strict comparison settle ties: a later kind replaces an earlier
  // one only when it is closer.
  for (const PickResult& c : {GeomCandidate(m, d, opt, ray), FlexCandidate(m, d, opt, ray),
                              SkinCandidate(m, d, opt, ray)}) {
    if (c.dist >= 0 && (result.dist < 0 || c.dist < result.dist)) result = c;
  }
  return result;
}

}  // namespace kinevo::studio
