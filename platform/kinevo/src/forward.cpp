// The simulation step: forces, accelerations, sensors and integration, with the callback slots
// fired at their points. Contact-free: candidate geom pairs go through the contact filter, but
// no contact forces are applied.
#include "platform/kinevo/src/internal.h"

#include <cmath>
#include <cstring>

namespace {

using namespace kinevo::internal;

// Advances a simulation by one timestep. kv_step checks positions and velocities, calls
// kv_forward, checks the resulting accelerations and then integrates them. kv_forward works
// through kvData in a fixed order, each stage reading what earlier ones left there: poses first,
// then passive and actuator forces, then the bias forces and the solve for qacc. User callbacks
// run between and inside these stages with write access to the data, so moving a stage changes
// what they see and what their writes affect.
constexpr kvtNum kMaxValue = 1e10;  // larger state values count as unstable

bool Disabled(const kvModel* m, int bit) {
  return (m->opt.disableflags & bit) != 0;
}
bool Enabled(const kvModel* m, int bit) {
  return (m->opt.enableflags & bit) != 0;
}

// True for a hinge or slide joint whose addresses lie inside qpos and qvel. It checks the index
// too, so raw ids from sensors and actuators can be passed in, and callers may then use both
// addresses unchecked.
bool ScalarJoint(const kvModel* m, int j) {
  if (j < 0 || j >= m->njnt) return false;
  int t = m->jnt_type[j];
  int qa = m->jnt_qposadr[j], da = m->jnt_dofadr[j];
  return (t == kvJNT_HINGE || t == kvJNT_SLIDE) && qa >= 0 && qa < m->nq && da >= 0 && da < m->nv;
}

// Timer around a stage, measured with kvcb_time when it is set.
struct TimerStart {
  kvtNum start;
  bool on;
};
// The slot is copied once, so the test and the call see the same function even if the slot changes
// in between.
TimerStart StartTimer() {
  kvfTime clock = kvcb_time;
  return {clock ? clock() : 0, clock != nullptr};
}
// Counts nothing unless a clock was set at both the start and the end of the stage.
void StopTimer(kvData* d, int timer, TimerStart t) {
  if (!t.on) return;
  kvfTime clock = kvcb_time;
  if (!clock) return;
  d->timer[timer].duration += clock() - t.start;
  d->timer[timer].number += 1;
}

// Reports a non-finite or huge value; true when the data was reset.
bool CheckValues(const kvModel* m, kvData* d, const kvtNum* values, int n, int warning,
                 const char* what) {
  // Stops at the first bad value, so one call adds at most one warning.
  for (int i = 0; i < n; ++i) {
    if (std::isfinite(values[i]) && std::fabs(values[i]) <= kMaxValue) continue;
    d->warning[warning].lastinfo = i;
    d->warning[warning].number += 1;
    // Reported before the reset, which sets d->time back to 0.
    kvu_warning("Nan, Inf or huge value in %s at DOF %d. The simulation is unstable. Time = %.4f.",
                what, i, d->time);
    if (!Disabled(m, kvDSBL_AUTORESET)) {
      // kv_resetData zeroes the whole struct, warnings included. The counters are carried across
      // it so that the cause of the reset can still be read afterwards.
      kvWarningStat kept[kvNWARNING];
      std::memcpy(kept, d->warning, sizeof(kept));
      kv_resetData(m, d);
      std::memcpy(d->warning, kept, sizeof(kept));
    }
    // Also true when kvDSBL_AUTORESET left the bad values in place: the caller must abandon the
    // step either way.
    return true;
  }
  return false;
}

// Candidate geom pairs: different, unwelded bodies, matching collision masks, overlapping bounds.
void Collision(const kvModel* m, kvData* d) {
  d->ncon = 0;
  if (Disabled(m, kvDSBL_CONTACT) || Disabled(m, kvDSBL_CONSTRAINT)) return;
  for (int g1 = 0; g1 < m->ngeom; ++g1) {
    for (int g2 = g1 + 1; g2 < m->ngeom; ++g2) {
      int b1 = m->geom_bodyid[g1], b2 = m->geom_bodyid[g2];
      if (b1 == b2 || m->body_weldid[b1] == m->body_weldid[b2]) continue;
      // One matching direction is enough. A geom with contype 1 and conaffinity 0 still pairs with
      // one that has contype 0 and conaffinity 1.
      if (!(m->geom_contype[g1] & m->geom_conaffinity[g2]) &&
          !(m->geom_contype[g2] & m->geom_conaffinity[g1])) {
        continue;
      }
      bool plane1 = m->geom_type[g1] == kvGEOM_PLANE, plane2 = m->geom_type[g2] == kvGEOM_PLANE;
      if (plane1 && plane2) continue;
      if (!plane1 && !plane2) {
        kvtNum dist = kvu_dist3(d->geom_xpos + 3 * g1, d->geom_xpos + 3 * g2);
        // Bounding spheres: radii of 0.5 and 0.3 rule a pair out once the centres are more than
        // 0.8 apart.
        if (dist > m->geom_rbound[g1] + m->geom_rbound[g2]) continue;
      } else {
        int p = plane1 ? g1 : g2, o = plane1 ? g2 : g1;
        const kvtNum* mat = d->geom_xmat + 9 * p;
        // The plane's normal is the z axis of its frame, the third column of the row-major matrix.
        kvtNum normal[3] = {mat[2], mat[5], mat[8]}, rel[3];
        kvu_sub3(rel, d->geom_xpos + 3 * o, d->geom_xpos + 3 * p);
        // The distance is signed, so a geom on the far side of the plane stays a candidate however
        // deep it is. With a bound of 0.2, a centre at 0.3 is dropped and one at -5 is kept.
        if (kvu_dot3(rel, normal) > m->geom_rbound[o]) continue;
      }
      kvfConFilt filter = kvcb_contactfilter;
      // The filter comes last, so the user's function is called only for pairs that passed the
      // tests above.
      if (filter && filter(m, d, g1, g2)) continue;
    }
  }
}

// Runs once per stage and writes only the sensors that belong to it; the values of other stages
// stay in sensordata.
void Sensors(const kvModel* m, kvData* d, int stage) {
  if (Disabled(m, kvDSBL_SENSOR)) return;
  bool has_user = false;
  for (int s = 0; s < m->nsensor; ++s) {
    int type = m->sensor_type[s], id = m->sensor_objid[s];
    int adr = m->sensor_adr[s], dim = m->sensor_dim[s];
    if (adr < 0 || dim <= 0 || adr + dim > m->nsensordata) continue;
    kvtNum* out = d->sensordata + adr;
    auto put = [&](const kvtNum* v, int n) {
      // Fills exactly dim slots: a position read with dim 2 gives x and y, with dim 4 it gives x,
      // y, z and 0.
      for (int k = 0; k < dim; ++k) out[k] = k < n ? v[k] : 0;
    };
    if (type == kvSENS_USER) {
      has_user = true;
      continue;
    }
    bool body = id >= 0 && id < m->nbody;
    switch (stage) {
      case kvSTAGE_POS:
        if (type == kvSENS_JOINTPOS && ScalarJoint(m, id))
          put(d->qpos + m->jnt_qposadr[id], 1);
        else if (type == kvSENS_FRAMEPOS && body)
          put(d->xpos + 3 * id, 3);
        else if (type == kvSENS_FRAMEQUAT && body)
          put(d->xquat + 4 * id, 4);
        else if (type == kvSENS_SUBTREECOM && body)
          put(d->subtree_com + 3 * id, 3);
        else if (type == kvSENS_CLOCK)
          put(&d->time, 1);
        break;
      case kvSTAGE_VEL:
        if (type == kvSENS_JOINTVEL && ScalarJoint(m, id)) put(d->qvel + m->jnt_dofadr[id], 1);
        break;
      case kvSTAGE_ACC:
        if (type == kvSENS_ACTUATORFRC && id >= 0 && id < m->nactuator)
          put(d->actuator_force + id, 1);
        break;
    }
  }
  // One call serves all user sensors. It comes in the last stage, after the built-in sensors have
  // been written, so the callback can read them.
  if (has_user && stage == kvSTAGE_ACC) {
    if (kvfSensor callback = kvcb_sensor) callback(m, d, stage);
  }
}

void Passive(const kvModel* m, kvData* d) {
  size_t nv = static_cast<size_t>(m->nv);
  if (nv) {
    // Cleared before the flag is tested, so that disabled passive forces read as zero and not as
    // those of an earlier call.
    std::memset(d->qfrc_spring, 0, nv * sizeof(kvtNum));
    std::memset(d->qfrc_damper, 0, nv * sizeof(kvtNum));
    std::memset(d->qfrc_passive, 0, nv * sizeof(kvtNum));
  }
  if (Disabled(m, kvDSBL_PASSIVE)) return;
  if (!Disabled(m, kvDSBL_SPRING)) {
    for (int j = 0; j < m->njnt; ++j) {
      if (!ScalarJoint(m, j) || m->jnt_stiffness[j] == 0) continue;
      int qa = m->jnt_qposadr[j];
      // Pulls back towards the rest position: a stiffness of 10 and a displacement of 0.2 give -2.
      d->qfrc_spring[m->jnt_dofadr[j]] -= m->jnt_stiffness[j] * (d->qpos[qa] - m->qpos_spring[qa]);
    }
  }
  if (!Disabled(m, kvDSBL_DAMPER)) {
    // Damping acts on every dof, those of free and ball joints included, unlike the springs above.
    for (size_t i = 0; i < nv; ++i) d->qfrc_damper[i] = -m->dof_damping[i] * d->qvel[i];
  }
  for (size_t i = 0; i < nv; ++i) d->qfrc_passive[i] = d->qfrc_spring[i] + d->qfrc_damper[i];
  // Called after the sum, so that what it adds to qfrc_passive is kept. Acceleration reads only
  // that sum, not the spring and damper parts.
  if (kvfGeneric callback = kvcb_passive) callback(m, d);
}

void Actuation(const kvModel* m, kvData* d) {
  size_t nv = static_cast<size_t>(m->nv);
  if (nv) std::memset(d->qfrc_actuator, 0, nv * sizeof(kvtNum));
  bool off = Disabled(m, kvDSBL_ACTUATION);
  for (int a = 0; a < m->nactuator; ++a) {
    d->actuator_force[a] = 0;
    int j = m->actuator_trnid[2 * a];
    // Only the first of the six gear values is used, since the transmission drives a single dof.
    const kvtNum gear = m->actuator_gear[6 * a];
    bool joint = m->actuator_trntype[a] == kvTRN_JOINT && ScalarJoint(m, j);
    int dof = joint ? m->jnt_dofadr[j] : -1;
    // Other transmissions get length and velocity 0 and push on no dof, though their force is
    // still computed.
    kvtNum length = joint ? gear * d->qpos[m->jnt_qposadr[j]] : 0;
    kvtNum velocity = joint ? gear * d->qvel[dof] : 0;
    d->actuator_length[a] = length;
    d->actuator_velocity[a] = velocity;
    d->moment_rownnz[a] = joint ? 1 : 0;
    d->moment_rowadr[a] = a;
    // Row a of the sparse moment matrix has at most one entry, stored at index a.
    if (joint && a < m->nJmom) {
      d->moment_colind[a] = dof;
      d->actuator_moment[a] = gear;
    }
    int group = m->actuator_group[a];
    // A disabled actuator keeps force 0, but its length, velocity and moment above are already up
    // to date. Groups 0 to 30 have a bit each: group 3 is tested with 8. Other groups cannot be
    // disabled this way.
    if (off || (group >= 0 && group < 31 && (m->opt.disableactuator & (1 << group)))) continue;

    kvtNum u = 0;
    int ca = m->actuator_ctrladr[a];
    if (m->actuator_ctrlnum[a] > 0 && ca >= 0 && ca < m->nu) u = d->ctrl[ca];
    // A NaN or infinite control counts as 0, so it reaches neither the activation nor the force.
    if (!std::isfinite(u)) u = 0;
    if (m->actuator_ctrllimited[a] && !Disabled(m, kvDSBL_CLAMPCTRL)) {
      u = kvu_clip(u, m->actuator_ctrlrange[2 * a], m->actuator_ctrlrange[2 * a + 1]);
    }
    const kvtNum* dyn = m->actuator_dynprm + kvNGAIN * a;
    const kvtNum* gain = m->actuator_gainprm + kvNGAIN * a;
    const kvtNum* bias = m->actuator_biasprm + kvNGAIN * a;
    kvtNum input = u;
    int aa = m->actuator_actadr[a];
    if (m->actuator_actnum[a] > 0 && aa >= 0 && aa < m->na) {
      switch (m->actuator_dyntype[a]) {
        case kvDYN_INTEGRATOR:
          d->act_dot[aa] = u;
          break;
        case kvDYN_FILTER:
          // First-order lag with time constant dyn[0]: for u = 1, act = 0.2 and a constant of 0.1
          // the rate is 8. The lower bound on the constant avoids a division by zero.
          d->act_dot[aa] = (u - d->act[aa]) / (dyn[0] > kvMINVAL ? dyn[0] : kvMINVAL);
          break;
        case kvDYN_USER: {
          kvfAct callback = kvcb_act_dyn;
          d->act_dot[aa] = callback ? callback(m, d, a) : 0;
          break;
        }
        default:
          d->act_dot[aa] = 0;
      }
      // With an activation the force follows act, and the control only sets its rate. A new
      // control therefore reaches the force after Integrate has moved act.
      input = d->act[aa];
    }
    kvtNum g = 0, b = 0;
    switch (m->actuator_gaintype[a]) {
      case kvGAIN_FIXED:
        g = gain[0];
        break;
      case kvGAIN_AFFINE:
        g = gain[0] + gain[1] * length + gain[2] * velocity;
        break;
      case kvGAIN_USER: {
        kvfAct callback = kvcb_act_gain;
        g = callback ? callback(m, d, a) : 0;
        break;
      }
    }
    switch (m->actuator_biastype[a]) {
      case kvBIAS_AFFINE:
        b = bias[0] + bias[1] * length + bias[2] * velocity;
        break;
      case kvBIAS_USER: {
        kvfAct callback = kvcb_act_bias;
        b = callback ? callback(m, d, a) : 0;
        break;
      }
      default:
        break;
    }
    // A position servo, for example, has gain 100 and bias (0, -100, 0): at length 0.2 and input
    // 0.5 the force is 50 - 20 = 30.
    kvtNum force = g * input + b;
    if (m->actuator_forcelimited[a]) {
      force = kvu_clip(force, m->actuator_forcerange[2 * a], m->actuator_forcerange[2 * a + 1]);
    }
    d->actuator_force[a] = force;
    // Added up because several actuators may drive one joint. The gear that scaled the length
    // scales the force back: with gear 2, a force of 30 gives 60 on the dof.
    if (joint) d->qfrc_actuator[dof] += gear * force;
  }
}

// Spatial vectors in world coordinates at the origin: motion (angular, linear at the origin) and
// force (torque about the origin, force).
void CrossMotion(kvtNum res[6], const kvtNum v[6], const kvtNum m[6]) {
  kvtNum a[3], b[3];
  // res is written while v and m are still needed, so it must not overlap either of them.
  kvu_cross(res, v, m);
  kvu_cross(a, v, m + 3);
  kvu_cross(b, v + 3, m);
  kvu_add3(res + 3, a, b);
}
void CrossForce(kvtNum res[6], const kvtNum v[6], const kvtNum f[6]) {
  kvtNum a[3], b[3];
  kvu_cross(a, v, f);
  kvu_cross(b, v + 3, f + 3);
  kvu_add3(res, a, b);
  kvu_cross(res + 3, v, f + 3);
}
// Spatial inertia of body b at the origin times the motion m.
void MulInertia(const kvModel* m, const kvData* d, int b, const kvtNum mv[6], kvtNum res[6]) {
  const kvtNum* c = d->xipos + 3 * b;
  const kvtNum* R = d->ximat + 9 * b;
  const kvtNum* diag = m->body_inertia + 3 * b;
  kvtNum mass = m->body_mass[b];
  kvtNum local[3], scaled[3], vc[3], wc[3];
  // The inertia is diagonal in the body's inertial frame, so the angular velocity is turned into
  // that frame, scaled there and turned back.
  kvu_mulMatTVec3(local, R, mv);
  for (int k = 0; k < 3; ++k) scaled[k] = diag[k] * local[k];
  kvu_mulMatVec3(res, R, scaled);  // I_c w
  // The linear part of mv belongs to the point at the origin; w x c moves it to the centre of
  // mass. Turning at 1 about z with the centre at x = 1 adds 1 along y.
  kvu_cross(wc, mv, c);
  kvu_add3(vc, mv + 3, wc);     // velocity of the centre of mass
  kvu_scl3(res + 3, vc, mass);  // linear momentum
  kvtNum h[3];
  kvu_cross(h, c, res + 3);
  kvu_addTo3(res, h);  // angular momentum about the origin
}

// Recursive Newton-Euler with zero joint acceleration: qfrc_bias holds the Coriolis, centrifugal
// and gravity forces. cvel, cdof_dot, cacc (velocity-product part) and cfrc_int are kept.
void BiasForces(const kvModel* m, kvData* d) {
  int nv = m->nv;
  for (int i = 0; i < nv; ++i) d->qfrc_bias[i] = 0;
  if (m->nbody < 1) return;
  std::memset(d->cvel, 0, 6 * sizeof(kvtNum));
  std::memset(d->cacc, 0, 6 * sizeof(kvtNum));
  // Gravity enters as an upward acceleration of the world body: (0, 0, -9.81) becomes +9.81 along
  // z. Bodies inherit it from their parents, so no separate weight term is needed.
  if (!Disabled(m, kvDSBL_GRAVITY)) kvu_scl3(d->cacc + 3, m->opt.gravity, -1);
  // Reads the parent's cvel and cacc, so a parent must have a lower index than its children.
  for (int b = 1; b < m->nbody; ++b) {
    int p = m->body_parentid[b];
    kvtNum v[6], a[6];
    std::memcpy(v, d->cvel + 6 * p, sizeof(v));
    std::memcpy(a, d->cacc + 6 * p, sizeof(a));
    int jstart = m->body_jntadr[b], jnum = m->body_jntnum[b];
    for (int j = jstart; jnum > 0 && j >= 0 && j < jstart + jnum && j < m->njnt; ++j) {
      int t = m->jnt_type[j], da = m->jnt_dofadr[j], qa = m->jnt_qposadr[j];
      int n = JointDofSize(t);
      if (da < 0 || qa < 0 || da + n > nv || qa + JointQposSize(t) > m->nq) continue;
      // every dof of a joint turns with the velocity before that joint (the joint's own share
      // cancels in the sum over its dofs); a free joint's translations come first
      int first = 0;
      if (t == kvJNT_FREE) {
        for (int k = 0; k < 3; ++k) {
          std::memset(d->cdof_dot + 6 * (da + k), 0, 6 * sizeof(kvtNum));
          for (int r = 0; r < 6; ++r) v[r] += d->cdof[6 * (da + k) + r] * d->qvel[da + k];
        }
        // The three translations are already in v, so the rotations that follow see the velocity
        // with them included.
        first = 3;
      }
      kvtNum before[6];
      std::memcpy(before, v, sizeof(v));
      for (int k = first; k < n; ++k) {
        kvtNum* cd = d->cdof_dot + 6 * (da + k);
        CrossMotion(cd, before, d->cdof + 6 * (da + k));
        for (int r = 0; r < 6; ++r) {
          a[r] += cd[r] * d->qvel[da + k];
          v[r] += d->cdof[6 * (da + k) + r] * d->qvel[da + k];
        }
      }
    }
    std::memcpy(d->cvel + 6 * b, v, sizeof(v));
    std::memcpy(d->cacc + 6 * b, a, sizeof(a));
    kvtNum Ia[6], Iv[6], gyro[6];
    MulInertia(m, d, b, a, Ia);
    MulInertia(m, d, b, v, Iv);
    // Newton-Euler for one body: the force is the inertia times the acceleration, plus the
    // velocity crossed with the momentum.
    CrossForce(gyro, v, Iv);
    for (int r = 0; r < 6; ++r) d->cfrc_int[6 * b + r] = Ia[r] + gyro[r];
  }
  std::memset(d->cfrc_int, 0, 6 * sizeof(kvtNum));
  // Runs from the last body to the first, so a body has collected the forces of its whole subtree
  // before it passes them on to its parent.
  for (int b = m->nbody - 1; b > 0; --b) {
    int p = m->body_parentid[b];
    for (int r = 0; r < 6; ++r) d->cfrc_int[6 * p + r] += d->cfrc_int[6 * b + r];
  }
  for (int i = 0; i < nv; ++i) {
    int b = m->dof_bodyid[i];
    const kvtNum* c = d->cdof + 6 * i;
    const kvtNum* f = d->cfrc_int + 6 * b;
    // Projects the force on the subtree onto the dof's motion axis, angular part with torque and
    // linear part with force.
    d->qfrc_bias[i] = kvu_dot3(c, f) + kvu_dot3(c + 3, f + 3);
  }
}

// qfrc_smooth sums every force; qacc = M^-1 qfrc_smooth.
void Acceleration(const kvModel* m, kvData* d) {
  int nv = m->nv;
  const kvtNum* cdof = d->cdof;
  kvtNum jl[3];
  BiasForces(m, d);
  for (int i = 0; i < nv; ++i) {
    kvtNum applied = 0;
    for (int b = 1; b < m->nbody; ++b) {
      if (!DofMovesBody(m, i, b)) continue;
      const kvtNum* xf = d->xfrc_applied + 6 * b;
      DofPointVelocity(cdof + 6 * i, d->xipos + 3 * b, jl);
      // xfrc_applied holds the force first and the torque second. The force acts at the body's
      // centre of mass, hence the dof's velocity at xipos.
      applied += kvu_dot3(jl, xf) + kvu_dot3(cdof + 6 * i, xf + 3);
    }
    d->qfrc_smooth[i] =
        d->qfrc_passive[i] - d->qfrc_bias[i] + d->qfrc_applied[i] + d->qfrc_actuator[i] + applied;
    // No constraint is solved here, which is why qacc is a plain copy of qacc_smooth below.
    d->qfrc_constraint[i] = 0;
  }
  kv_solveM(m, d, d->qacc_smooth, d->qfrc_smooth, 1);
  if (nv) std::memcpy(d->qacc, d->qacc_smooth, sizeof(kvtNum) * static_cast<size_t>(nv));
}

void Energy(const kvModel* m, kvData* d) {
  // Leaves d->energy as it was when the flag is off.
  if (!Enabled(m, kvENBL_ENERGY)) return;
  kvtNum potential = 0;
  for (int b = 1; b < m->nbody; ++b) {
    // A mass of 2 at height 1 under gravity -9.81 adds 19.62.
    potential -= m->body_mass[b] * kvu_dot3(m->opt.gravity, d->xipos + 3 * b);
  }
  for (int j = 0; j < m->njnt; ++j) {
    if (!ScalarJoint(m, j)) continue;
    kvtNum dq = d->qpos[m->jnt_qposadr[j]] - m->qpos_spring[m->jnt_qposadr[j]];
    potential += 0.5 * m->jnt_stiffness[j] * dq * dq;
  }
  int nv = m->nv;
  // Reads the mass matrix as it stands in this thread's scratch and does not compute it, so it
  // depends on the stages that ran before it on the same thread.
  Scratch& s = ThreadScratch(nv);
  kvtNum kinetic = 0;
  for (int i = 0; i < nv; ++i)
    for (int k = 0; k < nv; ++k) kinetic += 0.5 * d->qvel[i] * s.M[i * nv + k] * d->qvel[k];
  d->energy[0] = potential;
  d->energy[1] = kinetic;
}

void Integrate(const kvModel* m, kvData* d) {
  kvtNum h = m->opt.timestep;
  // Velocities come first and the positions below use the new ones (semi-implicit Euler). From
  // rest with h = 0.01 and an acceleration of 10, v becomes 0.1 and q moves by 0.001 in the same
  // step.
  for (int i = 0; i < m->nv; ++i) d->qvel[i] += h * d->qacc[i];
  for (int i = 0; i < m->na; ++i) d->act[i] += h * d->act_dot[i];
  for (int j = 0; j < m->njnt; ++j) {
    int qa = m->jnt_qposadr[j], da = m->jnt_dofadr[j], t = m->jnt_type[j];
    if (qa < 0 || da < 0 || qa + JointQposSize(t) > m->nq || da + JointDofSize(t) > m->nv) continue;
    kvtNum* q = d->qpos + qa;
    const kvtNum* v = d->qvel + da;
    switch (t) {
      case kvJNT_FREE:
        for (int k = 0; k < 3; ++k) q[k] += h * v[k];
        // Normalised before the rotation is applied, so that rounding drift or a state set by the
        // user does not build up in the quaternion.
        kvu_normalize4(q + 3);
        kvu_quatIntegrate(q + 3, v + 3, h);
        break;
      case kvJNT_BALL:
        kvu_normalize4(q);
        kvu_quatIntegrate(q, v, h);
        break;
      default:
        q[0] += h * v[0];
    }
  }
  d->time += h;
}

}  // namespace

extern "C" {

KV_API void kv_forward(const kvModel* m, kvData* d) {
  if (!m || !d) return;
  Enter("kv_forward");
  if (!DataFits(m, d, "kv_forward")) return;
  TimerStart timer = StartTimer();
  // position
  kv_kinematics(m, d);
  kv_comPos(m, d);
  kv_flex(m, d);
  kv_crb(m, d);
  Collision(m, d);
  Sensors(m, d, kvSTAGE_POS);
  Energy(m, d);
  // velocity
  Passive(m, d);
  Sensors(m, d, kvSTAGE_VEL);
  // acceleration
  if (kvfGeneric control = kvcb_control) control(m, d);
  // Has to follow the control callback, which may write the controls read here, and come before
  // Acceleration, which sums qfrc_actuator.
  Actuation(m, d);
  Acceleration(m, d);
  Sensors(m, d, kvSTAGE_ACC);
  StopTimer(d, kvTIMER_FORWARD, timer);
}

KV_API void kv_step(const kvModel* m, kvData* d) {
  if (!m || !d) return;
  Enter("kv_step");
  if (!DataFits(m, d, "kv_step")) return;
  TimerStart timer = StartTimer();
  // After a bad qpos the velocities are not checked. The step ends here without advancing the
  // time.
  if (CheckValues(m, d, d->qpos, m->nq, kvWARN_BADQPOS, "QPOS") ||
      CheckValues(m, d, d->qvel, m->nv, kvWARN_BADQVEL, "QVEL")) {
    StopTimer(d, kvTIMER_STEP, timer);
    return;
  }
  kv_forward(m, d);
  // Checked before integration, so that a bad acceleration never reaches qvel and qpos.
  if (CheckValues(m, d, d->qacc, m->nv, kvWARN_BADQACC, "QACC")) {
    StopTimer(d, kvTIMER_STEP, timer);
    return;
  }
  Integrate(m, d);
  StopTimer(d, kvTIMER_STEP, timer);
}

}  // extern "C"
