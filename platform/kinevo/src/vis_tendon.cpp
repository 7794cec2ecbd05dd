// Tendon curves for drawing: slack tendons hang as catenaries, wrapped ones follow the
// sphere or cylinder they wrap.
#include <kinevo/kinevo.h>

#include <algorithm>
#include <cmath>

#include "platform/kinevo/src/internal.h"

namespace {

constexpr int kMaxCurve = 64;

int ClampPoints(int n) {
  return std::clamp(n, 2, kMaxCurve);
}

double PolylineLength(const kvtNum x0[3], const kvtNum x1[3], const kvtNum down[3], double sag,
                      int n) {
  double total = 0, prev[3];
  for (int i = 0; i < n; i++) {
    double s = double(i) / (n - 1), p[3];
    for (int k = 0; k < 3; k++)
      p[k] = x0[k] + s * (x1[k] - x0[k]) + 4 * sag * s * (1 - s) * down[k];
    if (i > 0) total += kvu_dist3(p, prev);
    kvu_copy3(prev, p);
  }
  return total;
}

}  // namespace

extern "C" {

int kvv_isCatenary(const kvModel* m, const kvData* d, int tendon, kvtNum* length) {
  if (!m || !d || tendon < 0 || tendon >= m->ntendon || m->nwrap <= 0) return 0;
  if (!kinevo::internal::DataFits(m, d, "kvv_isCatenary")) return 0;
  // Two sites joined by a tendon longer than the straight line between them: it hangs slack.
  // Wrap points are numbered one per entry of wrap_obj (two per model wrap object), with their
  // positions at 3 doubles each.
  int adr = d->ten_wrapadr[tendon], num = d->ten_wrapnum[tendon];
  if (num != 2 || adr < 0 || adr + 2 > 2 * m->nwrap) return 0;
  if (d->wrap_obj[adr] != -1 || d->wrap_obj[adr + 1] != -1) return 0;
  double straight = kvu_dist3(d->wrap_xpos + 3 * adr, d->wrap_xpos + 3 * (adr + 1));
  double len = d->ten_length[tendon];
  if (!(len > straight)) return 0;
  if (length) *length = len;
  return 1;
}

int kvv_catenary(const kvtNum x0[3], const kvtNum x1[3], const kvtNum gravity[3], kvtNum length,
                 kvtNum* curve, int ncurve) {
  if (!x0 || !x1 || !curve || ncurve < 2) return 0;
  int n = ClampPoints(ncurve);
  double down[3] = {0, 0, -1};
  if (gravity && kvu_norm3(gravity) > kvMINVAL) {
    kvu_copy3(down, gravity);
    kvu_normalize3(down);
  }
  // A parabola sagging along gravity, its sag found by bisection so the curve has `length`.
  double straight = PolylineLength(x0, x1, down, 0, n), sag = 0;
  if (length > straight) {
    double lo = 0, hi = length;
    for (int it = 0; it < 60; it++) {
      double mid = (lo + hi) / 2;
      (PolylineLength(x0, x1, down, mid, n) < length ? lo : hi) = mid;
    }
    sag = lo;
  }
  for (int i = 0; i < n; i++) {
    double s = double(i) / (n - 1);
    for (int k = 0; k < 3; k++)
      curve[3 * i + k] = x0[k] + s * (x1[k] - x0[k]) + 4 * sag * s * (1 - s) * down[k];
  }
  return n;
}

int kvv_geodesic(kvtNum* curve, int ncurve, const kvtNum pos[3], const kvtNum mat[9], kvtNum radius,
                 int type, const kvtNum* wrap) {
  if (!curve || ncurve < 2 || !pos || !mat || !wrap) return 0;
  // wrap starts at the point before the pair: the arc runs from wrap[3..5] to wrap[6..8].
  const kvtNum* a = wrap + 3;
  const kvtNum* b = wrap + 6;
  int n = ClampPoints(ncurve);
  double la[3], lb[3], rel[3];
  kvu_sub3(rel, a, pos);
  kvu_mulMatTVec3(la, mat, rel);
  kvu_sub3(rel, b, pos);
  kvu_mulMatTVec3(lb, mat, rel);
  if (type == kvGEOM_SPHERE) {
    double ua[3] = {la[0], la[1], la[2]}, ub[3] = {lb[0], lb[1], lb[2]};
    kvu_normalize3(ua);
    kvu_normalize3(ub);
    double angle = std::acos(std::clamp(kvu_dot3(ua, ub), -1.0, 1.0));
    for (int i = 0; i < n; i++) {
      double s = double(i) / (n - 1), local[3];
      if (angle < 1e-9) {
        for (int k = 0; k < 3; k++) local[k] = ua[k];
      } else {
        double wa = std::sin((1 - s) * angle) / std::sin(angle),
               wb = std::sin(s * angle) / std::sin(angle);
        for (int k = 0; k < 3; k++) local[k] = wa * ua[k] + wb * ub[k];
      }
      kvu_scl3(local, local, radius);
      kvu_mulMatVec3(curve + 3 * i, mat, local);
      kvu_addTo3(curve + 3 * i, pos);
    }
    return n;
  }
  if (type == kvGEOM_CYLINDER) {
    // Around the axis the shorter way, rising linearly along it.
    double ta = std::atan2(la[1], la[0]), tb = std::atan2(lb[1], lb[0]);
    double turn = std::remainder(tb - ta, 2 * kvPI);
    for (int i = 0; i < n; i++) {
      double s = double(i) / (n - 1), t = ta + s * turn;
      double local[3] = {radius * std::cos(t), radius * std::sin(t), la[2] + s * (lb[2] - la[2])};
      kvu_mulMatVec3(curve + 3 * i, mat, local);
      kvu_addTo3(curve + 3 * i, pos);
    }
    return n;
  }
  // Other shapes are not wrapped: a straight segment.
  kvu_copy3(curve, a);
  kvu_copy3(curve + 3, b);
  return 2;
}

}  // extern "C"
