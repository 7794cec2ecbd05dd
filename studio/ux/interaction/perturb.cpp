/*
 * Starts and updates a mouse perturbation of a selected body. InitPerturb has to come first: it
 * sets the reference pose from the body's inertial frame and stores the selected point and the
 * movement scale. MovePerturb then shifts or turns that reference with each mouse move. Both ask
 * the selection checks for an error text and return false without changes when there is one. What
 * lasts between calls lives in the caller's kvvPerturb, while the data supplies the body's current
 * pose.
 */
#include "studio/ux/interaction/perturb.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kinevo::studio {
namespace {

constexpr const char* kSourceFile = "studio/ux/interaction";
constexpr int kNoTopic = 0;
constexpr double kMinNear = 1e-15;
constexpr double kMinMassDenominator = 1e-15;
constexpr double kOrthographicDepthFactor = 0.15;
constexpr double kMaxTurn = kvPI / 2;

// The selected point in world coordinates: the body's pose applied to the local point.
void SelectionPoint(const kvData* d, int b, const kvvPerturb* pert, double selpos[3]) {
  kvu_mulMatVec3(selpos, d->xmat + 9 * b, pert->localpos);
  kvu_addTo3(selpos, d->xpos + 3 * b);
}

// Solving the 3 x nv Jacobian of the point against half of the mass matrix's factorization makes
// the sum of squares r the trace of the point's inverse mass, so 3 / r is a mass averaged over the
// axes. A free point of mass 2 has 0.5 on each axis, hence r = 1.5 and a result of 2. The data
// must already hold the factorization, as qLDiagInv is read from it.
double EffectiveMass(const kvModel* m, kvData* d, int b, int flex, const double selpos[3]) {
  size_t nv = static_cast<size_t>(m->nv);
  std::vector<double> jac(3 * nv, 0.0), x(3 * nv, 0.0), sqrt_inv_d(nv, 0.0);
  double r = 0;
  if (nv > 0) {
    kv_jac(m, d, jac.data(), nullptr, selpos, b);
    for (size_t i = 0; i < nv; i++) sqrt_inv_d[i] = std::sqrt(d->qLDiagInv[i]);
    kv_solveM2(m, d, x.data(), jac.data(), sqrt_inv_d.data(), 3);
    for (double v : x) r += v * v;
  }
  // A model without degrees of freedom, or a point that none of them moves, leaves r at 0 and gets
  // a mass of 1.
  double mass = r == 0 ? 1.0 : 3.0 / std::max(r, kMinMassDenominator);
  // 2 * edges / vertices is the mean number of edges meeting at a vertex: a flex with 4 vertices
  // and 6 edges multiplies the mass by 3.
  if (flex >= 0 && m->flex_rigid[flex] == 0 && m->flex_vertnum[flex] > 0) {
    mass *= 2.0 * m->flex_edgenum[flex] / m->flex_vertnum[flex];
  }
  return mass;
}

// The world distance that a relative mouse movement of 1 covers at the selected point. In
// perspective the frustum's height grows in proportion to depth: a height of 0.02 at a near
// distance of 0.01 gives a factor of 2, and a point 3 units ahead of the camera gives 6.
double CalculateMovementScale(const kvModel* m, const kvData* d, const kvvCamera* cam,
                              const double selpos[3]) {
  double head[3], forward[3];
  kvv_cameraFrame(head, forward, nullptr, nullptr, d, cam);
  float zver[2], zhor[2], zclip[2];
  kvv_cameraFrustum(zver, zhor, zclip, m, cam);
  double height = static_cast<double>(zver[0]) + zver[1];
  double near = zclip[0];
  double f;
  if (IsOrthographic(m, cam)) {
    f = height * kOrthographicDepthFactor;
  } else if (near < kMinNear) {
    kvu_message(kvLOG_ERROR, kNoTopic, kSourceFile, "CalculateMovementScale",
                "kvvScene frustum_near too small");
    // A factor of 0 avoids dividing by a vanishing near distance. The scale becomes 0 too, so
    // translations leave the reference in place.
    f = 0;
  } else {
    f = height / near;
  }
  double depth[3];
  kvu_sub3(depth, selpos, head);
  return f * kvu_dot3(depth, forward);
}

// The camera-aligned vector of a rotation (1, 2) or translation (3, 4) action; false and a
// message for any other action.
bool AlignToCamera(int action, double reldx, double reldy, const double forward[3], double res[3]) {
  double v[3];
  switch (action) {
    case kvMOUSE_ROTATE_V:
      v[0] = reldy, v[1] = 0, v[2] = reldx;
      break;
    case kvMOUSE_ROTATE_H:
      v[0] = reldy, v[1] = reldx, v[2] = 0;
      break;
    case kvMOUSE_MOVE_V:
      v[0] = reldx, v[1] = 0, v[2] = -reldy;
      break;
    case kvMOUSE_MOVE_H:
      v[0] = reldx, v[1] = -reldy, v[2] = 0;
      break;
    default:
      kvu_message(kvLOG_ERROR, kNoTopic, kSourceFile, "AlignToCamera",
                  "unexpected mouse action %d in AlignToCamera", action);
      // res has not been written at this point, so it must not be read after a false return.
      return false;
  }
  kvv_alignToCamera(res, v, forward);
  return true;
}

// Turns the reference by the camera-aligned vector w, then keeps it within 90 degrees of the
// body's inertial orientation (not for the world body).
void RotateReference(const kvModel* m, const kvData* d, int b, const double w[3],
                     kvvPerturb* pert) {
  double axis[3] = {w[0], w[1], w[2]};
  double length = kvu_normalize3(axis);
  // The vector's length is the share of a full turn, so 0.25 turns by 90 degrees. A zero vector
  // has no axis and turns nothing, but the limit below still applies.
  if (length > 0) {
    double turn[4], turned[4];
    kvu_axisAngle2Quat(turn, axis, 2 * kvPI * length);
    kvu_mulQuat(turned, turn, pert->refquat);
    kvu_normalize4(turned);
    kvu_copy4(pert->refquat, turned);
  }
  // MovePerturb does not check the selection for rotations, so the range is tested here before the
  // body arrays are indexed.
  if (b <= 0 || b >= m->nbody) return;
  double q0[4], q0_inv[4], delta[4], vel[3];
  kvu_mulQuat(q0, d->xquat + 4 * b, m->body_iquat + 4 * b);
  kvu_negQuat(q0_inv, q0);
  // delta is the rotation from the body's inertial orientation to the reference. Taken as a
  // velocity over a time of 1 it is axis times angle, which normalizing splits into the two.
  kvu_mulQuat(delta, q0_inv, pert->refquat);
  kvu_quat2Vel(vel, delta, 1);
  double angle = kvu_normalize3(vel);
  if (angle <= kMaxTurn) return;
  double clamped[4], ref[4];
  // A reference 120 degrees away is rebuilt from q0 at 90 degrees about the same axis.
  kvu_axisAngle2Quat(clamped, vel, kMaxTurn);
  kvu_mulQuat(ref, q0, clamped);
  kvu_normalize4(ref);
  kvu_copy4(pert->refquat, ref);
}

// Every perturbation call reads the camera's frame: a fixed camera must be one of the model's.
std::string PerturbCameraError(const kvModel* m, const kvvCamera* cam) {
  if (cam->type == kvCAMERA_FIXED && (cam->fixedcamid < 0 || cam->fixedcamid >= m->ncam)) {
    return "fixed camera " + std::to_string(cam->fixedcamid) + " is outside the model's " +
           std::to_string(m->ncam) + " cameras";
  }
  return "";
}

}  // namespace

// The model's own flag counts for a fixed camera within its range. With a null model or an index
// out of range, the answer comes from the abstract camera instead of an error.
bool IsOrthographic(const kvModel* m, const kvvCamera* cam) {
  if (cam->type == kvCAMERA_FIXED && m && cam->fixedcamid >= 0 && cam->fixedcamid < m->ncam) {
    return m->cam_orthographic[cam->fixedcamid] == 1;
  }
  return cam->orthographic != 0;
}

std::string PerturbSelectionError(const kvModel* m, const kvvPerturb* pert, const kvvCamera* cam) {
  if (pert->select < 0 || pert->select >= m->nbody) {
    return "selected body " + std::to_string(pert->select) + " is outside the model's " +
           std::to_string(m->nbody) + " bodies";
  }
  // Only the upper bound is tested: a negative index means no flex, and EffectiveMass passes over
  // it.
  if (pert->flexselect >= m->nflex) {
    return "selected flex " + std::to_string(pert->flexselect) + " is outside the model's " +
           std::to_string(m->nflex) + " flexes";
  }
  return PerturbCameraError(m, cam);
}

std::string MovePerturbSelectionError(const kvModel* m, const kvvPerturb* pert,
                                      const kvvCamera* cam, int action) {
  // Only the two relative moves index the body's rotation without a test of their own, so only
  // they need a valid body here.
  const bool reads_body = action == kvMOUSE_MOVE_V_REL || action == kvMOUSE_MOVE_H_REL;
  if (reads_body && (pert->select < 0 || pert->select >= m->nbody)) {
    return "selected body " + std::to_string(pert->select) + " is outside the model's " +
           std::to_string(m->nbody) + " bodies";
  }
  return PerturbCameraError(m, cam);
}

bool InitPerturb(const kvModel* m, kvData* d, const kvvCamera* cam, kvvPerturb* pert, int active) {
  // The check comes before the first write, so a refused call leaves pert as it was.
  if (!PerturbSelectionError(m, pert, cam).empty()) return false;
  int b = pert->select;
  double selpos[3];
  SelectionPoint(d, b, pert, selpos);
  pert->localmass = EffectiveMass(m, d, b, pert->flexselect, selpos);
  // The reference starts on the body's inertial position and orientation, so there is no offset
  // between them until the mouse moves.
  kvu_copy3(pert->refpos, d->xipos + 3 * b);
  double q[4];
  kvu_mulQuat(q, d->xquat + 4 * b, m->body_iquat + 4 * b);
  kvu_copy4(pert->refquat, q);
  kvu_copy3(pert->refselpos, selpos);
  pert->scale = CalculateMovementScale(m, d, cam, selpos);
  pert->active = active;
  return true;
}

bool MovePerturb(const kvModel* m, const kvData* d, const kvvCamera* cam, kvvPerturb* pert,
                 int action, double reldx, double reldy) {
  if (!MovePerturbSelectionError(m, pert, cam, action).empty()) return false;
  int b = pert->select;
  double forward[3];
  kvv_cameraFrame(nullptr, forward, nullptr, nullptr, d, cam);
  double w[3];
  switch (action) {
    case kvMOUSE_ROTATE_V:
    case kvMOUSE_ROTATE_H:
      AlignToCamera(action, reldx, reldy, forward, w);
      RotateReference(m, d, b, w, pert);
      break;
    case kvMOUSE_MOVE_V:
    case kvMOUSE_MOVE_H:
      AlignToCamera(action, reldx, reldy, forward, w);
      // The reference and the selected point shift by the same vector, which keeps the offset
      // between them.
      kvu_addToScl3(pert->refpos, w, pert->scale);
      kvu_addToScl3(pert->refselpos, w, pert->scale);
      break;
    case kvMOUSE_ZOOM:
      break;
    case kvMOUSE_MOVE_V_REL:
    case kvMOUSE_MOVE_H_REL: {
      // Columns of the body's rotation: a1 is its z axis (6) or x axis (7), a2 its y axis.
      const double* mat = d->xmat + 9 * b;
      int column = action == kvMOUSE_MOVE_V_REL ? 2 : 0;
      double shift[3];
      for (int i = 0; i < 3; i++) {
        // With a scale of 6, reldx 0.1 and reldy 0.2 give 0.6 along the body's y axis and 1.2
        // along the column chosen above.
        shift[i] = pert->scale * reldy * mat[3 * i + column] + pert->scale * reldx * mat[3 * i + 1];
      }
      kvu_addTo3(pert->refpos, shift);
      kvu_addTo3(pert->refselpos, shift);
      break;
    }
    default:
      AlignToCamera(action, reldx, reldy, forward, w);
      kvu_message(kvLOG_ERROR, kNoTopic, kSourceFile, "MovePerturb", "unexpected mouse action %d",
                  action);
      break;
  }
  return true;
}

}  // namespace kinevo::studio
