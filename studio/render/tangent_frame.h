// The tangent frame stored per vertex: a normal becomes a tangent, a bitangent and a quaternion
// packed the way Filament packs tangent frames for 16-bit storage. Uploaded normals and the
// generated built-in meshes use this one rule, so both shade alike.
#pragma once

#include <cmath>

namespace kinevo {

struct TangentBasis {
  float t[3];
  float b[3];
};

// Tangent and bitangent of a unit normal. A normal pointing almost straight down (y just above
// -1) would divide by nearly zero, so it gets a fixed frame.
inline TangentBasis TangentBasisOfNormal(const float n[3]) {
  const float x = n[0], y = n[1], z = n[2];
  if (y < -0.9999999f) return {{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}};
  const float k = 1.0f / (1.0f + y);
  return {{-x * z * k, -z, 1.0f - z * z * k}, {1.0f - x * x * k, -x, -x * z * k}};
}

namespace tangent_frame_detail {
inline void Cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Quaternion (x, y, z, w) of a rotation matrix given as columns m[column][row].
inline void QuatOfMatrix(const float m[3][3], float q[4]) {
  const float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f);
    q[3] = 0.5f * s;
    s = 0.5f / s;
    q[0] = (m[1][2] - m[2][1]) * s;
    q[1] = (m[2][0] - m[0][2]) * s;
    q[2] = (m[0][1] - m[1][0]) * s;
    return;
  }
  int i = 0;
  if (m[1][1] > m[0][0]) i = 1;
  if (m[2][2] > m[i][i]) i = 2;
  const int j = (i + 1) % 3, k = (i + 2) % 3;
  float s = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
  q[i] = 0.5f * s;
  if (s != 0) s = 0.5f / s;
  q[3] = (m[j][k] - m[k][j]) * s;
  q[j] = (m[i][j] + m[j][i]) * s;
  q[k] = (m[i][k] + m[k][i]) * s;
}
}  // namespace tangent_frame_detail

// Packs the frame with columns t, b, n into a quaternion (x, y, z, w) whose w never is 0 at
// 16-bit precision and whose sign carries the handedness of the frame.
inline void PackTangentFrame(const float t[3], const float b[3], const float n[3], float q[4]) {
  using namespace tangent_frame_detail;
  float m[3][3];
  float nxt[3];
  Cross(n, t, nxt);
  for (int r = 0; r < 3; ++r) {
    m[0][r] = t[r];
    m[1][r] = nxt[r];
    m[2][r] = n[r];
  }
  QuatOfMatrix(m, q);
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (len > 0) {
    for (int c = 0; c < 4; ++c) q[c] /= len;
  } else {
    q[0] = q[1] = q[2] = 0.0f;
    q[3] = 1.0f;
  }
  if (q[3] < 0) {
    for (int c = 0; c < 4; ++c) q[c] = -q[c];
  }
  const float bias = 1.0f / 32767.0f;
  if (q[3] < bias) {
    q[3] = bias;
    const float factor = static_cast<float>(std::sqrt(1.0 - double(bias) * double(bias)));
    for (int c = 0; c < 3; ++c) q[c] *= factor;
  }
  float txn[3];
  Cross(t, n, txn);
  if (txn[0] * b[0] + txn[1] * b[1] + txn[2] * b[2] < 0) {
    for (int c = 0; c < 4; ++c) q[c] = -q[c];
  }
}

// The packed tangent-frame quaternion of a unit normal.
inline void TangentQuatOfNormal(const float n[3], float q[4]) {
  const TangentBasis basis = TangentBasisOfNormal(n);
  PackTangentFrame(basis.t, basis.b, n, q);
}

}  // namespace kinevo
