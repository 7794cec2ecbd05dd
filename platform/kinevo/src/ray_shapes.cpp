// Ray intersection with primitive shapes in their local frames (see ray_shapes.h).
#include "platform/kinevo/src/ray_shapes.h"

#include <cmath>

namespace kinevo::ray {
namespace {

double dot(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A zero vector stays as it is instead of being divided by zero.
void normalize(double n[3]) {
  double len = std::sqrt(dot(n, n));
  if (len > 0) {
    n[0] /= len;
    n[1] /= len;
    n[2] /= len;
  }
}

// Real roots of a*t^2 + 2*b*t + c = 0, ascending; returns their number (0 or 2).
int roots(double a, double b, double c, double t[2]) {
  // The callers pass a sum of squares as a, so zero means the direction has no part in the axes
  // tested, such as a ray parallel to a tube.
  if (a <= 0) return 0;
  // The middle term is 2*b, hence no factor 4 here. For a unit sphere with p = (0,0,3) and v =
  // (0,0,-1): a = 1, b = -3, c = 8, disc = 1, so the roots are 2 and 4.
  double disc = b * b - a * c;
  if (disc < 0) return 0;
  double s = std::sqrt(disc);
  t[0] = (-b - s) / a;
  t[1] = (-b + s) / a;
  return 2;
}

// Keeps the smaller non-negative candidate and remembers its normal.
struct Best {
  double t = -1;
  double n[3] = {0, 0, 0};
  // On equal distances the first offer stays, so the order of offers decides the normal at a
  // shared edge.
  void offer(double cand, double nx, double ny, double nz) {
    if (cand >= 0 && (t < 0 || cand < t)) {
      t = cand;
      n[0] = nx;
      n[1] = ny;
      n[2] = nz;
    }
  }
  // Offers may carry normals of any length, as they are scaled here. On a miss, out is left
  // unwritten.
  double finish(double out[3]) {
    if (t >= 0) {
      normalize(n);
      out[0] = n[0];
      out[1] = n[1];
      out[2] = n[2];
    }
    return t;
  }
};

void at(const double p[3], const double v[3], double t, double x[3]) {
  for (int i = 0; i < 3; i++) x[i] = p[i] + t * v[i];
}

// Sphere of radius r centred at (0, 0, zc); only hits with z on the side given by sign
// (0 = any side) are offered.
void offerSphere(Best& best, double r, double zc, int side, const double p[3], const double v[3]) {
  // Moving the origin to the centre leaves t unchanged and makes x both the outward normal and the
  // value for the side test.
  double q[3] = {p[0], p[1], p[2] - zc};
  double t[2];
  if (!roots(dot(v, v), dot(q, v), dot(q, q) - r * r, t)) return;
  for (double ti : t) {
    double x[3];
    at(q, v, ti, x);
    // Both roots are checked, since the nearer one may lie on the excluded half while the farther
    // one counts.
    if (side > 0 && x[2] < 0) continue;
    if (side < 0 && x[2] > 0) continue;
    best.offer(ti, x[0], x[1], x[2]);
  }
}

// Side wall of the infinite z-cylinder of radius r, limited to |z| <= h.
void offerTube(Best& best, double r, double h, const double p[3], const double v[3]) {
  double t[2];
  // Only x and y enter the quadratic. A ray along z therefore offers nothing here, and the caps
  // have to supply the hit.
  if (!roots(v[0] * v[0] + v[1] * v[1], p[0] * v[0] + p[1] * v[1],
             p[0] * p[0] + p[1] * p[1] - r * r, t))
    return;
  for (double ti : t) {
    double x[3];
    at(p, v, ti, x);
    if (std::fabs(x[2]) <= h) best.offer(ti, x[0], x[1], 0);
  }
}

}  // namespace

double plane(const double size[3], const double p[3], const double v[3], double n[3]) {
  // Planes are one-sided: only a ray coming down onto the front face hits.
  if (v[2] >= 0 || p[2] < 0) return -1;
  // The test above leaves v[2] < 0 and p[2] >= 0, so t cannot be negative: height 3 with v[2] = -2
  // gives 1.5.
  double t = -p[2] / v[2];
  double x[3];
  at(p, v, t, x);
  // A size of zero or less leaves the plane unbounded along that axis.
  if (size[0] > 0 && std::fabs(x[0]) > size[0]) return -1;
  if (size[1] > 0 && std::fabs(x[1]) > size[1]) return -1;
  n[0] = 0;
  n[1] = 0;
  n[2] = 1;
  return t;
}

double sphere(const double size[3], const double p[3], const double v[3], double n[3]) {
  Best best;
  offerSphere(best, size[0], 0, 0, p, v);
  return best.finish(n);
}

// The wall covers |z| <= size[1], and each end sphere offers only its outer half. Without the side
// limit, a ray starting inside would stop at the part of a sphere that lies within the capsule.
double capsule(const double size[3], const double p[3], const double v[3], double n[3]) {
  Best best;
  offerTube(best, size[0], size[1], p, v);
  offerSphere(best, size[0], size[1], +1, p, v);
  offerSphere(best, size[0], -size[1], -1, p, v);
  return best.finish(n);
}

double ellipsoid(const double size[3], const double p[3], const double v[3], double n[3]) {
  if (size[0] <= 0 || size[1] <= 0 || size[2] <= 0) return -1;
  double ps[3], vs[3];
  for (int i = 0; i < 3; i++) {
    // Dividing by the semi-axes turns the surface into a unit sphere. Origin and direction scale
    // alike, so t holds in both spaces: size (2,1,1), p = (4,0,0), v = (-1,0,0) gives roots 2 and
    // 6.
    ps[i] = p[i] / size[i];
    vs[i] = v[i] / size[i];
  }
  double t[2];
  Best best;
  if (roots(dot(vs, vs), dot(ps, vs), dot(ps, ps) - 1, t)) {
    for (double ti : t) {
      double x[3];
      at(p, v, ti, x);
      // The normal follows the gradient of the ellipsoid equation, x/size^2 per axis, and not the
      // direction from the centre.
      best.offer(ti, x[0] / (size[0] * size[0]), x[1] / (size[1] * size[1]),
                 x[2] / (size[2] * size[2]));
    }
  }
  return best.finish(n);
}

double cylinder(const double size[3], const double p[3], const double v[3], double n[3]) {
  Best best;
  double r = size[0], h = size[1];
  offerTube(best, r, h, p, v);
  // A ray with no z component would divide by zero here; the wall alone handles it. Otherwise s
  // picks the cap at -h or +h and is also the z of its normal.
  if (v[2] != 0) {
    for (int s = -1; s <= 1; s += 2) {
      double t = (s * h - p[2]) / v[2];
      double x[3];
      at(p, v, t, x);
      if (x[0] * x[0] + x[1] * x[1] <= r * r) best.offer(t, 0, 0, s);
    }
  }
  return best.finish(n);
}

double box(const double size[3], const double p[3], const double v[3], double n[3]) {
  Best best;
  for (int i = 0; i < 3; i++) {
    // A ray parallel to this pair of faces cannot cross them, and the division below needs a
    // nonzero v[i].
    if (v[i] == 0) continue;
    int j = (i + 1) % 3, k = (i + 2) % 3;
    for (int s = -1; s <= 1; s += 2) {
      // For a half-size of 1, p = (3,0,0) and v = (-1,0,0), the -x face gives t = 4 and the +x
      // face t = 2; Best keeps 2 with normal +x.
      double t = (s * size[i] - p[i]) / v[i];
      double x[3];
      at(p, v, t, x);
      if (std::fabs(x[j]) <= size[j] && std::fabs(x[k]) <= size[k]) {
        double nn[3] = {0, 0, 0};
        nn[i] = s;
        best.offer(t, nn[0], nn[1], nn[2]);
      }
    }
  }
  return best.finish(n);
}

double triangle(const double a[3], const double b[3], const double c[3], const double p[3],
                const double v[3]) {
  double e1[3], e2[3], s[3];
  for (int i = 0; i < 3; i++) {
    e1[i] = b[i] - a[i];
    e2[i] = c[i] - a[i];
    s[i] = p[i] - a[i];
  }
  double h[3] = {v[1] * e2[2] - v[2] * e2[1], v[2] * e2[0] - v[0] * e2[2],
                 v[0] * e2[1] - v[1] * e2[0]};
  double det = dot(e1, h);
  // Zero means the ray is parallel to the triangle's plane or the triangle has no area. The sign
  // of det is not tested, so hits count from both sides.
  if (det == 0) return -1;
  // u and w are the weights of corners b and c at the crossing point, which is inside when neither
  // is negative and their sum is at most 1.
  double u = dot(s, h) / det;
  if (u < 0 || u > 1) return -1;
  double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                 s[0] * e1[1] - s[1] * e1[0]};
  double w = dot(v, q) / det;
  if (w < 0 || u + w > 1) return -1;
  double t = dot(e2, q) / det;
  return t >= 0 ? t : -1;
}

}  // namespace kinevo::ray
