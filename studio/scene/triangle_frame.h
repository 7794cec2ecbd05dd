// The packed tangent frame of a flat triangle: the frame of its unit normal, which points along
// (p1 - p0) x (p2 - p0), so the vertex order decides which way the triangle faces.
#pragma once

#include <array>
#include <cmath>

#include "studio/render/tangent_frame.h"

namespace kinevo {

using TangentFrame = std::array<float, 4>;

// The packed frame of a normal that is already of unit length.
inline TangentFrame FrameOfNormal(const float n[3]) {
  TangentFrame q;
  TangentQuatOfNormal(n, q.data());
  return q;
}

// Unit normal of a triangle, in single precision. A triangle of zero area gives NaN components.
inline std::array<float, 3> TriangleNormal(const float p0[3], const float p1[3],
                                           const float p2[3]) {
  const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  std::array<float, 3> n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (float& c : n) c /= length;
  return n;
}

inline TangentFrame TangentFrameFromTriangle(const float p0[3], const float p1[3],
                                             const float p2[3]) {
  const std::array<float, 3> n = TriangleNormal(p0, p1, p2);
  return FrameOfNormal(n.data());
}

}  // namespace kinevo
