// Small vector, matrix and quaternion helpers shared by the visualisation code and its callers.
// Matrices are row-major; quaternions are (w, x, y, z).
#include <kinevo/kv_math.h>

#include <algorithm>
#include <cmath>

extern "C" {

void kvu_zero3(double res[3]) {
  res[0] = res[1] = res[2] = 0;
}

void kvu_copy3(double res[3], const double data[3]) {
  res[0] = data[0];
  res[1] = data[1];
  res[2] = data[2];
}

void kvu_scl3(double res[3], const double vec[3], double scl) {
  for (int i = 0; i < 3; i++) res[i] = vec[i] * scl;
}

void kvu_add3(double res[3], const double a[3], const double b[3]) {
  for (int i = 0; i < 3; i++) res[i] = a[i] + b[i];
}

void kvu_sub3(double res[3], const double a[3], const double b[3]) {
  for (int i = 0; i < 3; i++) res[i] = a[i] - b[i];
}

void kvu_addTo3(double res[3], const double vec[3]) {
  for (int i = 0; i < 3; i++) res[i] += vec[i];
}

void kvu_addToScl3(double res[3], const double vec[3], double scl) {
  for (int i = 0; i < 3; i++) res[i] += vec[i] * scl;
}

double kvu_dot3(const double a[3], const double b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double kvu_norm3(const double vec[3]) {
  return std::sqrt(kvu_dot3(vec, vec));
}

double kvu_dist3(const double a[3], const double b[3]) {
  double d[3];
  kvu_sub3(d, a, b);
  return kvu_norm3(d);
}

// Returns the length vec had before scaling, so callers can spot a degenerate vector from the
// result. Below 1e-15 the direction is meaningless and vec becomes (1, 0, 0) instead of being
// divided by almost zero. (3, 4, 0) becomes (0.6, 0.8, 0) and 5 is returned.
double kvu_normalize3(double vec[3]) {
  double len = kvu_norm3(vec);
  if (len < 1e-15) {
    vec[0] = 1;
    vec[1] = vec[2] = 0;
  } else {
    kvu_scl3(vec, vec, 1 / len);
  }
  return len;
}

void kvu_cross(double res[3], const double a[3], const double b[3]) {
  // All three terms are computed before res is written, so res may be the same array as a or b.
  double r0 = a[1] * b[2] - a[2] * b[1];
  double r1 = a[2] * b[0] - a[0] * b[2];
  double r2 = a[0] * b[1] - a[1] * b[0];
  res[0] = r0;
  res[1] = r1;
  res[2] = r2;
}

void kvu_mulMatVec3(double res[3], const double mat[9], const double vec[3]) {
  // The temporary lets res and vec be the same array.
  double r[3];
  for (int i = 0; i < 3; i++)
    r[i] = mat[3 * i] * vec[0] + mat[3 * i + 1] * vec[1] + mat[3 * i + 2] * vec[2];
  kvu_copy3(res, r);
}

// Multiplies by the transpose, reading mat by columns. For a rotation matrix that is the inverse,
// so it takes a world-space offset into the local frame.
void kvu_mulMatTVec3(double res[3], const double mat[9], const double vec[3]) {
  double r[3];
  for (int i = 0; i < 3; i++) r[i] = mat[i] * vec[0] + mat[3 + i] * vec[1] + mat[6 + i] * vec[2];
  kvu_copy3(res, r);
}

// mat1 is r1 x c1, mat2 is c1 x c2 and res is r1 x c2. Sums go straight into res, so it must not
// overlap either input; kvu_mulMatMat3 adds a buffer for that case.
void kvu_mulMatMat(double* res, const double* mat1, const double* mat2, int r1, int c1, int c2) {
  for (int i = 0; i < r1; i++) {
    for (int j = 0; j < c2; j++) {
      double s = 0;
      for (int k = 0; k < c1; k++) s += mat1[i * c1 + k] * mat2[k * c2 + j];
      res[i * c2 + j] = s;
    }
  }
}

void kvu_mulMatMat3(double res[9], const double a[9], const double b[9]) {
  double r[9];
  kvu_mulMatMat(r, a, b, 3, 3, 3);
  for (int i = 0; i < 9; i++) res[i] = r[i];
}

// mat is nr x nc and res becomes nc x nr; the two must not overlap. For a 2 x 3 input, mat[1] (row
// 0, column 1) lands in res[2].
void kvu_transpose(double* res, const double* mat, int nr, int nc) {
  for (int i = 0; i < nr; i++)
    for (int j = 0; j < nc; j++) res[j * nr + i] = mat[i * nc + j];
}

void kvu_copy4(double res[4], const double data[4]) {
  for (int i = 0; i < 4; i++) res[i] = data[i];
}

void kvu_unitQuat(double res[4]) {
  res[0] = 1;
  res[1] = res[2] = res[3] = 0;
}

// A quaternion of almost zero length becomes the identity; the length before scaling is returned.
double kvu_normalize4(double quat[4]) {
  double len =
      std::sqrt(quat[0] * quat[0] + quat[1] * quat[1] + quat[2] * quat[2] + quat[3] * quat[3]);
  if (len < 1e-15) {
    kvu_unitQuat(quat);
  } else {
    for (int i = 0; i < 4; i++) quat[i] /= len;
  }
  return len;
}

// Negates the vector part, which gives the inverse rotation only when quat has unit length.
void kvu_negQuat(double res[4], const double quat[4]) {
  res[0] = quat[0];
  res[1] = -quat[1];
  res[2] = -quat[2];
  res[3] = -quat[3];
}

// The product rotates by b first and then by a. The temporary allows res to be an input, which
// kvu_quatIntegrate relies on.
void kvu_mulQuat(double res[4], const double a[4], const double b[4]) {
  double r[4] = {
      a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
      a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
      a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
      a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0],
  };
  for (int i = 0; i < 4; i++) res[i] = r[i];
}

void kvu_rotVecQuat(double res[3], const double vec[3], const double quat[4]) {
  double mat[9];
  kvu_quat2Mat(mat, quat);
  kvu_mulMatVec3(res, mat, vec);
}

// Does not normalise q: the matrix is scaled by its squared length, so (2, 0, 0, 0) gives four
// times the identity. kvu_rotVecQuat inherits this and scales its vector likewise.
void kvu_quat2Mat(double res[9], const double q[4]) {
  double w = q[0], x = q[1], y = q[2], z = q[3];
  res[0] = w * w + x * x - y * y - z * z;
  res[1] = 2 * (x * y - w * z);
  res[2] = 2 * (x * z + w * y);
  res[3] = 2 * (x * y + w * z);
  res[4] = w * w - x * x + y * y - z * z;
  res[5] = 2 * (y * z - w * x);
  res[6] = 2 * (x * z - w * y);
  res[7] = 2 * (y * z + w * x);
  res[8] = w * w - x * x - y * y + z * z;
}

void kvu_mat2Quat(double quat[4], const double m[9]) {
  // Shepperd's method: branch on the largest diagonal term for accuracy.
  double tr = m[0] + m[4] + m[8];
  if (tr > 0) {
    // For a rotation tr + 1 is 4w², so s is 4w and safely away from zero to divide by. The
    // identity has tr 3, giving s = 4 and w = 1.
    double s = std::sqrt(tr + 1) * 2;
    quat[0] = 0.25 * s;
    quat[1] = (m[7] - m[5]) / s;
    quat[2] = (m[2] - m[6]) / s;
    quat[3] = (m[3] - m[1]) / s;
  } else if (m[0] > m[4] && m[0] > m[8]) {
    // Here s is four times the x component, and the two branches below do the same for y and z. A
    // half turn about x has diagonal (1, -1, -1), so s = 4 and the result is (0, 1, 0, 0).
    double s = std::sqrt(1 + m[0] - m[4] - m[8]) * 2;
    quat[0] = (m[7] - m[5]) / s;
    quat[1] = 0.25 * s;
    quat[2] = (m[1] + m[3]) / s;
    quat[3] = (m[2] + m[6]) / s;
  } else if (m[4] > m[8]) {
    double s = std::sqrt(1 + m[4] - m[0] - m[8]) * 2;
    quat[0] = (m[2] - m[6]) / s;
    quat[1] = (m[1] + m[3]) / s;
    quat[2] = 0.25 * s;
    quat[3] = (m[5] + m[7]) / s;
  } else {
    double s = std::sqrt(1 + m[8] - m[0] - m[4]) * 2;
    quat[0] = (m[3] - m[1]) / s;
    quat[1] = (m[2] + m[6]) / s;
    quat[2] = (m[5] + m[7]) / s;
    quat[3] = 0.25 * s;
  }
  // Removes the length error left by a matrix that is not exactly orthonormal.
  kvu_normalize4(quat);
}

// axis must have unit length for the result to be a unit quaternion.
void kvu_axisAngle2Quat(double res[4], const double axis[3], double angle) {
  double s = std::sin(angle / 2);
  res[0] = std::cos(angle / 2);
  res[1] = axis[0] * s;
  res[2] = axis[1] * s;
  res[3] = axis[2] * s;
}

void kvu_quatIntegrate(double quat[4], const double vel[3], double scale) {
  double axis[3] = {vel[0], vel[1], vel[2]};
  // The speed times scale is the angle in radians: vel (0, 0, 2) with scale 0.5 turns by 1 about
  // z. Zero velocity gives angle 0 and leaves quat untouched.
  double angle = scale * kvu_normalize3(axis);
  if (angle == 0) return;
  double dq[4];
  kvu_axisAngle2Quat(dq, axis, angle);
  // Multiplying on the right applies the turn in quat's own frame, so vel is a local angular
  // velocity.
  kvu_mulQuat(quat, quat, dq);
  kvu_normalize4(quat);
}

void kvu_quat2Vel(double res[3], const double quat[4], double dt) {
  double axis[3] = {quat[1], quat[2], quat[3]};
  // For a unit quaternion the vector part has length sin(angle / 2), never negative, so the angle
  // below starts out between 0 and 2 pi.
  double sin_a2 = kvu_normalize3(axis);
  double angle = 2 * std::atan2(sin_a2, quat[0]);
  // A turn of 270 degrees becomes -90 about the same axis.
  if (angle > kvPI) angle -= 2 * kvPI;  // the shorter way round
  kvu_scl3(res, axis, angle / dt);
}

void kvu_quatZ2Vec(double quat[4], const double vec[3]) {
  // Shortest rotation taking +z onto vec.
  double v[3] = {vec[0], vec[1], vec[2]};
  kvu_unitQuat(quat);
  if (kvu_normalize3(v) < 1e-15) return;
  double z[3] = {0, 0, 1};
  double axis[3];
  kvu_cross(axis, z, v);
  // The cross product's length is the sine of the angle from +z and v[2] is its cosine. For vec
  // (1, 0, 0) the axis is +y and atan2(1, 0) gives a quarter turn.
  double s = kvu_normalize3(axis);
  if (s < 1e-10) {
    // Parallel: identity, or a half turn about x when vec points down.
    if (v[2] < 0) {
      quat[0] = 0;
      quat[1] = 1;
    }
    return;
  }
  kvu_axisAngle2Quat(quat, axis, std::atan2(s, v[2]));
}

double kvu_clip(double x, double min, double max) {
  // std::clamp is undefined when the upper bound is below the lower, so a reversed range collapses
  // to min: kvu_clip(5, 3, 1) returns 3.
  return std::clamp(x, min, std::max(min, max));
}

// A comparison with NaN is false, so b is returned whenever either argument is NaN; kvu_max
// behaves the same.
double kvu_min(double a, double b) {
  return a <= b ? a : b;
}

double kvu_max(double a, double b) {
  return a >= b ? a : b;
}

// Mirrors the digits of index in the given base behind the point: 6 in base 2 is 110, giving
// 0.011, or 0.375. An index of zero or less gives 0, and base must be at least 2 for the loop to
// end.
double kvu_Halton(int index, int base) {
  double result = 0, f = 1.0 / base;
  for (int i = index; i > 0; i /= base) {
    result += f * (i % base);
    f /= base;
  }
  return result;
}

}  // extern "C"
