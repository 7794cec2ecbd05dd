/*
 * Turns an engine geom type into the built-in meshes that draw it and the matrix that places each
 * one. GeomPartMembers picks a fixed table, and an index into that table is the part number
 * GeomPartTransform takes, so the table order and the case labels in Capsule, Cylinder and Arrow
 * must change together. Each matrix is the pose times local steps, with the size scale reaching
 * the mesh first. Nothing is kept between calls.
 */
#include "studio/render/geom_parts.h"

#include <kinevo/kv_log.h>
#include <kinevo/kv_types.h>

#include "studio/render/report.h"

namespace kinevo {

namespace {

using filament::math::float4;
using filament::math::mat4f;

using M = BuiltinMesh;
constexpr BuiltinMesh kPlane[] = {M::PLANE, M::DISK};
constexpr BuiltinMesh kSphere[] = {M::SPHERE};
constexpr BuiltinMesh kCapsule[] = {M::TUBE, M::DOME_V_FLIPPED, M::DOME_U_FLIPPED};
constexpr BuiltinMesh kCylinder[] = {M::TUBE, M::DISK, M::DISK};
constexpr BuiltinMesh kBox[] = {M::BOX};
// Index 2 closes the head and index 3 the shaft, as Arrow's cases expect.
constexpr BuiltinMesh kArrow[] = {M::TUBE, M::CONE, M::DISK, M::DISK};
// The head is as wide as the shaft here, so it has no disk of its own and index 2 is the shaft's
// base.
constexpr BuiltinMesh kArrow1[] = {M::TUBE, M::CONE, M::DISK};
constexpr BuiltinMesh kArrow2[] = {M::TUBE, M::CONE, M::CONE, M::DISK, M::DISK};
constexpr BuiltinMesh kLine[] = {M::LINE};
constexpr BuiltinMesh kLineBox[] = {M::LINE_BOX};
constexpr BuiltinMesh kTriangle[] = {M::TRIANGLE};

// sin(pi) in single precision: the half-turn below is the one a float rotation by pi gives.
constexpr float kSinPi = 1.2246469e-16f;
// 1/6 in single precision: the arrows' length unit.
constexpr float kSixth = 0.16666667f;
constexpr float kHeadScale = 1.75f;

// mat4f takes columns, so the rotation is read as three axis vectors in a row: r[0] to r[2] is
// where local x points. An array stored by rows would turn the shape the opposite way.
mat4f Pose(const Renderable::Trs& trs) {
  const float* r = trs.rotation;
  const float* p = trs.position;
  return mat4f{float4{r[0], r[1], r[2], 0}, float4{r[3], r[4], r[5], 0},
               float4{r[6], r[7], r[8], 0}, float4{p[0], p[1], p[2], 1}};
}

mat4f S(float x, float y, float z) {
  return mat4f::scaling(filament::math::float3{x, y, z});
}
mat4f T(float x, float y, float z) {
  return mat4f::translation(filament::math::float3{x, y, z});
}

// Half-turn about the local x axis: z turns to -z.
mat4f HalfTurnX() {
  return mat4f{float4{1, 0, 0, 0}, float4{0, -1, kSinPi, 0}, float4{0, -kSinPi, -1, 0},
               float4{0, 0, 0, 1}};
}

// The domes take the mean radius as their z scale, not L, so they do not stretch with the capsule:
// sizes 0.1, 0.3 and 2 give a z scale of 0.2 at z = 2 and z = -2.
mat4f Capsule(int part, const Renderable::Trs& trs) {
  const float sx = trs.size[0], sy = trs.size[1], L = trs.size[2];
  const float r = (sx + sy) / 2;
  const mat4f P = Pose(trs);
  switch (part) {
    case 1:
      return P * T(0, 0, L) * S(sx, sy, r);
    case 2:
      // Applied right to left: scale, turn, move. Moving before the turn would put this dome at
      // +L.
      return P * T(0, 0, -L) * HalfTurnX() * S(sx, sy, r);
    case 0:
      break;
    default:
      ReportError("Invalid index for capsule geom: %d (expected [0,2])", part);
  }
  return P * S(sx, sy, L);
}

mat4f Cylinder(int part, const Renderable::Trs& trs) {
  const float sx = trs.size[0], sy = trs.size[1], L = trs.size[2];
  const mat4f P = Pose(trs);
  switch (part) {
    case 1:
      return P * T(0, 0, L) * S(sx, sy, L);
    case 2:
      return P * T(0, 0, -L) * HalfTurnX() * S(sx, sy, L);
    case 0:
      break;
    default:
      ReportError("Invalid index for cylinder geom: %d (expected [0,2])", part);
  }
  return P * S(sx, sy, L);
}

// Arrows: the base B puts the shaft between 0 and L/3 along z and the head between L/3 and L/2.
mat4f Arrow(int32_t type, int part, const Renderable::Trs& trs) {
  const float sx = trs.size[0], sy = trs.size[1], L = trs.size[2];
  const mat4f P = Pose(trs);
  // Squeezes z after all the steps to its right, which can then count in whole L. With L = 6 the
  // shaft runs from 0 to 12 before it and 0 to 2 after, the head from 12 to 18 and then 2 to 3.
  const mat4f sixth = P * S(1, 1, kSixth);
  const mat4f B = sixth * T(0, 0, L);
  const mat4f shaft = B * S(sx, sy, L);
  const mat4f wide_head = B * T(0, 0, L) * S(kHeadScale * sx, kHeadScale * sy, L);
  const mat4f head_base = B * T(0, 0, L) * HalfTurnX() * S(kHeadScale * sx, kHeadScale * sy, L);
  const mat4f shaft_base = sixth * HalfTurnX() * S(sx, sy, L);
  if (type == kvGEOM_ARROW) {
    switch (part) {
      case 0:
        return shaft;
      case 1:
        return wide_head;
      case 2:
        return head_base;
      case 3:
        return shaft_base;
      default:
        ReportError("Invalid index for arrow geom: %d (expected [0,3])", part);
    }
  } else if (type == kvGEOM_ARROW1) {
    switch (part) {
      case 0:
        return shaft;
      case 1:
        return B * T(0, 0, L) * S(sx, sy, L);
      case 2:
        return shaft_base;
      default:
        ReportError("Invalid index for arrow1 geom: %d (expected [0,2])", part);
    }
  } else {
    // Reached for arrow2 only, since GeomPartTransform passes no type but the three arrows.
    switch (part) {
      case 0:
        return shaft;
      case 1:
        return wide_head;
      case 2:
        // The second head starts at the origin and points along -z: with L = 6 it ends at z = -1.
        return sixth * HalfTurnX() * S(kHeadScale * sx, kHeadScale * sy, L);
      case 3:
        return head_base;
      case 4:
        return sixth * S(sx, sy, L);
      default:
        ReportError("Invalid index for arrow2 geom: %d (expected [0,4])", part);
    }
  }
  return P * S(sx, sy, L);
}

}  // namespace

// The spans view constant tables with static lifetime, so a caller may keep them.
std::span<const BuiltinMesh> GeomPartMembers(int32_t geom_type) {
  switch (geom_type) {
    case kvGEOM_PLANE:
      return kPlane;
    case kvGEOM_SPHERE:
      return kSphere;
    case kvGEOM_CAPSULE:
      return kCapsule;
    case kvGEOM_ELLIPSOID:
      return kSphere;
    case kvGEOM_CYLINDER:
      return kCylinder;
    case kvGEOM_BOX:
      return kBox;
    case kvGEOM_ARROW:
      return kArrow;
    case kvGEOM_ARROW1:
      return kArrow1;
    case kvGEOM_ARROW2:
      return kArrow2;
    case kvGEOM_LINE:
      return kLine;
    case kvGEOM_LINEBOX:
      return kLineBox;
    case kvGEOM_TRIANGLE:
      return kTriangle;
    default:
      return {};
  }
}

// Keep this list equal to the types GeomPartTransform handles by part. A type missing there would
// have all its parts drawn with one matrix.
bool HasGeomPartTransform(int32_t geom_type) {
  return geom_type == kvGEOM_CAPSULE || geom_type == kvGEOM_CYLINDER || geom_type == kvGEOM_ARROW ||
         geom_type == kvGEOM_ARROW1 || geom_type == kvGEOM_ARROW2;
}

mat4f GeomPartTransform(int32_t geom_type, int part, const Renderable::Trs& trs) {
  switch (geom_type) {
    case kvGEOM_CAPSULE:
      return Capsule(part, trs);
    case kvGEOM_CYLINDER:
      return Cylinder(part, trs);
    case kvGEOM_ARROW:
    case kvGEOM_ARROW1:
    case kvGEOM_ARROW2:
      return Arrow(geom_type, part, trs);
    // The part number is not looked at here, so no index is reported as invalid.
    default: {
      const float* s = trs.size;
      return Pose(trs) * S(s[0], s[1], s[2]);
    }
  }
}

}  // namespace kinevo
