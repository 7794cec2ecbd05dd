/*
 * Generates the sphere and the dome as rings of vertices from the +z pole downwards, followed by
 * one pole vertex per slice. Both constructors push position, frame and uv together through one
 * helper, which keeps the three arrays parallel. The shared index routine relies on that vertex
 * order alone.
 */
#include "studio/render/builtin/sphere_builders.h"

#include <cmath>

#include "studio/render/builtin/angle_steps.h"

namespace kinevo {

namespace {

void AppendOnSphere(BuiltinBuilder& b, const BuiltinBuilder::Float3& p,
                    const BuiltinBuilder::Float2& uv) {
  b.positions.push_back(p);
  b.tangents.push_back(PackedFrameOfNormal(p[0], p[1], p[2]));
  b.uvs.push_back(uv);
}

BuiltinBuilder::Float3 SpherePoint(float theta, float phi) {
  const float st = std::sin(theta);
  return {std::cos(phi) * st, std::sin(phi) * st, std::cos(theta)};
}

}  // namespace

// With S = 2 and L = 4 the rings start at 0 and 5 and the poles at T = 10: the first cap triangle
// is 10, 0, 1 and the first body quad 0, 5, 6 and 0, 6, 1, counter-clockwise from outside.
void AppendCapAndBodyIndices(BuiltinBuilder& builder, int32_t S, int32_t L) {
  const int32_t T = S * (L + 1);
  for (int32_t k = 0; k < L; ++k) {
    builder.AddIndices({uint32_t(T + k), uint32_t(k), uint32_t(k + 1)});
  }
  for (int32_t r = 0; r + 1 < S; ++r) {
    const int32_t r0 = r * (L + 1), r1 = r0 + L + 1;
    for (int32_t k = 0; k < L; ++k) {
      const uint32_t a = r0 + k, b = r1 + k, c = r1 + k + 1, d = r0 + k + 1;
      builder.AddIndices({a, b, c, a, c, d});
    }
  }
}

SphereBuilder::SphereBuilder(int32_t nstack, int32_t nslice) {
  const int32_t S = AtLeastOne(nstack), L = AtLeastOne(nslice);
  Reserve(size_t(S) * size_t(L + 1) + 2 * size_t(L), 6 * size_t(L) * size_t(S), true);
  const float dphi = BuiltinAngleStep(kBuiltinTwoPi, L);
  // S + 1 steps keep the S rings strictly between the poles; S = 1 leaves a single ring on the
  // equator.
  const float dtheta = BuiltinAngleStep(kBuiltinPi, S + 1);
  const float fl = static_cast<float>(L);
  for (int32_t r = 0; r < S; ++r) {
    const float theta = static_cast<float>(r + 1) * dtheta;
    for (int32_t i = 0; i <= L; ++i) {
      // The last column wraps to angle 0, so it coincides exactly with column 0 while its u is 1
      // instead of 0.
      const float phi = static_cast<float>(i % L) * dphi;
      AddVertex(SpherePoint(theta, phi), {static_cast<float>(i) / fl, theta / 3.1415927f});
    }
  }
  for (int32_t k = 0; k < L; ++k) AddVertex({0.0f, 0.0f, 1.0f}, {(k + 0.5f) / fl, 0.0f});
  for (int32_t k = 0; k < L; ++k) AddVertex({0.0f, 0.0f, -1.0f}, {(k + 0.5f) / fl, 1.0f});

  AppendCapAndBodyIndices(*this, S, L);
  const int32_t B = S * (L + 1) + L;
  const int32_t E = (S - 1) * (L + 1);
  // The bottom cap joins the last ring, with k and k + 1 swapped against the top cap so that it
  // still faces outwards.
  for (int32_t k = 0; k < L; ++k) {
    AddIndices({uint32_t(B + k), uint32_t(E + k + 1), uint32_t(E + k)});
  }
  bounds_min = {-1.0f, -1.0f, -1.0f};
  bounds_max = {1.0f, 1.0f, 1.0f};
}

void SphereBuilder::AddVertex(const Float3& position, const Float2& uv) {
  AppendOnSphere(*this, position, uv);
}

DomeBuilder::DomeBuilder(int32_t nstack, int32_t nslice, bool flip_u, bool flip_v) {
  const int32_t S = AtLeastOne(nstack), L = AtLeastOne(nslice);
  Reserve(size_t(S) * size_t(L + 1) + size_t(L), size_t(L) * (6 * size_t(S) - 3), true);
  const float dphi = BuiltinAngleStep(kBuiltinTwoPi, L);
  const float dtheta = BuiltinAngleStep(kBuiltinHalfPi, S);
  const float fl = static_cast<float>(L);
  for (int32_t s = 0; s < S; ++s) {
    const float theta = static_cast<float>(s + 1) * dtheta;
    // Falls from 1 towards the pole to 0 at the equator: with S = 2 the rings get 0.5 and 0.
    float v = 1.0f + 2.0f * theta / -3.1415927f;
    if (flip_v) v = 1.0f - v;
    for (int32_t i = 0; i <= L; ++i) {
      float u = static_cast<float>(i) / fl;
      if (flip_u) u = 1.0f - u;
      const float phi = static_cast<float>(i % L) * dphi;
      AddVertex(SpherePoint(theta, phi), {u, v});
    }
  }
  for (int32_t k = 0; k < L; ++k) {
    float u = (k + 0.5f) / fl;
    if (flip_u) u = 1.0f - u;
    AddVertex({0.0f, 0.0f, 1.0f}, {u, flip_v ? 0.0f : 1.0f});
  }
  AppendCapAndBodyIndices(*this, S, L);
  bounds_min = {-1.0f, -1.0f, 0.0f};
  bounds_max = {1.0f, 1.0f, 1.0f};
}

void DomeBuilder::AddVertex(const Float3& position, const Float2& uv) {
  AppendOnSphere(*this, position, uv);
}

}  // namespace kinevo
