// Forward kinematics, centres of mass and the mass matrix.
#include "platform/kinevo/src/internal.h"

#include <cmath>
#include <cstring>

namespace {

using namespace kinevo::internal;

// Tests the end of the joint's slice of qpos as well as its start, because the number of values
// read depends on the joint type: a free joint reads three position values and then four
// quaternion values from the same address.
bool ValidQpos(const kvModel* m, int j) {
  int adr = m->jnt_qposadr[j];
  return adr >= 0 && adr + JointQposSize(m->jnt_type[j]) <= m->nq;
}

// The same range test for the joint's dofs; it keeps the writes to cdof inside its nv rows of six.
bool ValidDof(const kvModel* m, int j) {
  int adr = m->jnt_dofadr[j];
  return adr >= 0 && adr + JointDofSize(m->jnt_type[j]) <= m->nv;
}

void Normalized(kvtNum out[4], const kvtNum* q) {
  kvu_copy4(out, q);
  kvu_normalize4(out);
}

// Pose of object frames attached to bodies: pos = xpos + R local_pos, R = R_body R(local_quat).
void FramePoses(const kvData* d, int n, const int* bodyid, const kvtNum* pos, const kvtNum* quat,
                int nbody, kvtNum* xpos, kvtNum* xmat, kvtNum* xquat) {
  for (int i = 0; i < n; ++i) {
    int b = bodyid[i];
    // A frame with an invalid body index keeps whatever pose its output arrays already held.
    if (b < 0 || b >= nbody) continue;
    kvtNum q[4], off[3];
    kvu_mulQuat(q, d->xquat + 4 * b, quat + 4 * i);
    kvu_normalize4(q);
    kvu_mulMatVec3(off, d->xmat + 9 * b, pos + 3 * i);
    kvu_add3(xpos + 3 * i, d->xpos + 3 * b, off);
    // Either output may be null; cameras, for instance, have no quaternion array to fill.
    if (xmat) kvu_quat2Mat(xmat + 9 * i, q);
    if (xquat) kvu_copy4(xquat + 4 * i, q);
  }
}

}  // namespace

namespace kinevo::internal {

// Buffers only grow and keep their contents between calls. Results rely on this: without a cdof
// array in the data, kv_kinematics leaves the axes here for kv_crb, and without room for the
// factor, kv_crb leaves it here for kv_solveM. Such a sequence must stay on one thread, with no
// other model's call in between. Growth can move a buffer, so pointers taken earlier must not be
// kept across a call with larger sizes.
Scratch& ThreadScratch(int nv, int nbody) {
  thread_local Scratch scratch;
  size_t n = static_cast<size_t>(nv > 0 ? nv : 0);
  // M and L are always resized together, so testing M covers both.
  if (scratch.M.size() < n * n) {
    scratch.M.resize(n * n);
    scratch.L.resize(n * n);
  }
  if (scratch.cdof.size() < 6 * n) scratch.cdof.resize(6 * n);
  if (scratch.jl.size() < 3 * n) scratch.jl.resize(3 * n);
  if (nbody > 0 && scratch.mass.size() < static_cast<size_t>(nbody))
    scratch.mass.resize(static_cast<size_t>(nbody));
  return scratch;
}

// Climbs from the body towards the world and stops before body 0, so no dof moves the world body.
bool DofMovesBody(const kvModel* m, int dof, int body) {
  int owner = m->dof_bodyid[dof];
  for (int b = body; b > 0; b = m->body_parentid[b]) {
    if (b == owner) return true;
  }
  return false;
}

}  // namespace kinevo::internal

extern "C" {

// Bodies are posed in index order, so each parent is finished before its children. Frames, lights
// and dof axes come last because they read the final body poses.
KV_API void kv_kinematics(const kvModel* m, kvData* d) {
  if (!m || !d || m->nbody < 1 || !DataFits(m, d, "kv_kinematics")) return;
  // the world
  kvu_zero3(d->xpos);
  kvu_unitQuat(d->xquat);
  kvu_quat2Mat(d->xmat, d->xquat);
  kvu_zero3(d->xipos);
  kvu_copy4(d->xiquat, d->xquat);
  kvu_quat2Mat(d->ximat, d->xquat);

  for (int b = 1; b < m->nbody; ++b) {
    int parent = m->body_parentid[b];
    // A parent that does not come earlier in the order has no pose yet in this pass, so the body
    // is attached to the world instead.
    if (parent < 0 || parent >= b) parent = 0;
    kvtNum pos[3], quat[4];
    int mocap = m->body_mocapid[b];
    // A mocap body takes its pose straight from the data; its parent and its model offset play no
    // part.
    if (mocap >= 0 && mocap < m->nmocap) {
      kvu_copy3(pos, d->mocap_pos + 3 * mocap);
      Normalized(quat, d->mocap_quat + 4 * mocap);
    } else {
      kvtNum off[3];
      kvu_mulMatVec3(off, d->xmat + 9 * parent, m->body_pos + 3 * b);
      kvu_add3(pos, d->xpos + 3 * parent, off);
      kvu_mulQuat(quat, d->xquat + 4 * parent, m->body_quat + 4 * b);
      kvu_normalize4(quat);
    }

    int jstart = m->body_jntadr[b], jnum = m->body_jntnum[b];
    for (int j = jstart; jnum > 0 && j < jstart + jnum && j < m->njnt; ++j) {
      // A negative start address skips only the negative indices: start -1 with three joints still
      // handles joints 0 and 1.
      if (j < 0) continue;
      kvtNum mat[9], anchor[3], axis[3];
      // Joints of one body act in sequence, so the matrix is rebuilt from the pose the previous
      // joint left. Anchor and axis are stored before this joint's own motion is applied.
      kvu_quat2Mat(mat, quat);
      kvu_mulMatVec3(anchor, mat, m->jnt_pos + 3 * j);
      kvu_addTo3(anchor, pos);
      kvu_mulMatVec3(axis, mat, m->jnt_axis + 3 * j);
      kvu_normalize3(axis);
      kvu_copy3(d->xanchor + 3 * j, anchor);
      kvu_copy3(d->xaxis + 3 * j, axis);
      if (!ValidQpos(m, j)) continue;
      const kvtNum* q = d->qpos + m->jnt_qposadr[j];
      const kvtNum* q0 = m->qpos0 + m->jnt_qposadr[j];
      switch (m->jnt_type[j]) {
        // A free joint holds an absolute world pose, so it replaces what was built from the parent
        // and qpos0 is not subtracted.
        case kvJNT_FREE:
          kvu_copy3(pos, q);
          Normalized(quat, q + 3);
          kvu_copy3(d->xanchor + 3 * j, pos);
          break;
        case kvJNT_BALL: {
          kvtNum rel[4], res[4], back[3];
          Normalized(rel, q);
          // The joint rotation multiplies on the right because it is expressed in the body's
          // frame. The position is then recomputed so that the joint point stays on the anchor.
          kvu_mulQuat(res, quat, rel);
          kvu_normalize4(res);
          kvu_copy4(quat, res);
          kvu_quat2Mat(mat, quat);
          kvu_mulMatVec3(back, mat, m->jnt_pos + 3 * j);
          kvu_sub3(pos, anchor, back);
          break;
        }
        case kvJNT_HINGE: {
          kvtNum rot[4], res[4], arm[3], turned[3], rmat[9];
          kvu_axisAngle2Quat(rot, axis, q[0] - q0[0]);
          // The axis is already in world coordinates, so the turn multiplies on the left, and the
          // body origin swings about the anchor. With the origin at (0,0,0), anchor (1,0,0) and 90
          // degrees about z, the arm (-1,0,0) turns to (0,-1,0) and the origin lands at (1,-1,0).
          kvu_mulQuat(res, rot, quat);
          kvu_normalize4(res);
          kvu_copy4(quat, res);
          kvu_quat2Mat(rmat, rot);
          kvu_sub3(arm, pos, anchor);
          kvu_mulMatVec3(turned, rmat, arm);
          kvu_add3(pos, anchor, turned);
          break;
        }
        case kvJNT_SLIDE:
          // Travel is measured from qpos0, so a joint at its reference value leaves the body at
          // its model pose.
          kvu_addToScl3(pos, axis, q[0] - q0[0]);
          break;
      }
    }
    kvu_copy3(d->xpos + 3 * b, pos);
    kvu_copy4(d->xquat + 4 * b, quat);
    kvu_quat2Mat(d->xmat + 9 * b, quat);
    // inertial frame
    kvtNum iquat[4], off[3];
    kvu_mulMatVec3(off, d->xmat + 9 * b, m->body_ipos + 3 * b);
    kvu_add3(d->xipos + 3 * b, pos, off);
    kvu_mulQuat(iquat, quat, m->body_iquat + 4 * b);
    kvu_normalize4(iquat);
    kvu_copy4(d->xiquat + 4 * b, iquat);
    kvu_quat2Mat(d->ximat + 9 * b, iquat);
  }

  FramePoses(d, m->ngeom, m->geom_bodyid, m->geom_pos, m->geom_quat, m->nbody, d->geom_xpos,
             d->geom_xmat, d->geom_xquat);
  FramePoses(d, m->nsite, m->site_bodyid, m->site_pos, m->site_quat, m->nbody, d->site_xpos,
             d->site_xmat, d->site_xquat);
  FramePoses(d, m->ncam, m->cam_bodyid, m->cam_pos, m->cam_quat, m->nbody, d->cam_xpos, d->cam_xmat,
             nullptr);
  for (int l = 0; l < m->nlight; ++l) {
    int b = m->light_bodyid[l];
    if (b < 0 || b >= m->nbody) continue;
    kvtNum off[3];
    kvu_mulMatVec3(off, d->xmat + 9 * b, m->light_pos + 3 * l);
    kvu_add3(d->light_xpos + 3 * l, d->xpos + 3 * b, off);
    kvu_mulMatVec3(d->light_xdir + 3 * l, d->xmat + 9 * b, m->light_dir + 3 * l);
    kvu_normalize3(d->light_xdir + 3 * l);
  }

  // Motion of each dof: (angular axis, linear velocity of the world origin).
  kvtNum* cdof = d->cdof ? d->cdof : kinevo::internal::ThreadScratch(m->nv).cdof.data();
  // The cases below write only the nonzero parts; a slide, for one, relies on its angular half
  // being zero already.
  if (m->nv > 0) std::memset(cdof, 0, sizeof(kvtNum) * 6 * static_cast<size_t>(m->nv));
  for (int j = 0; j < m->njnt; ++j) {
    if (!ValidDof(m, j) || !ValidQpos(m, j)) continue;
    int b = m->jnt_bodyid[j];
    if (b < 0 || b >= m->nbody) continue;
    kvtNum* c = cdof + 6 * m->jnt_dofadr[j];
    const kvtNum* anchor = d->xanchor + 3 * j;
    const kvtNum* axis = d->xaxis + 3 * j;
    const kvtNum* R = d->xmat + 9 * b;
    switch (m->jnt_type[j]) {
      case kvJNT_FREE:
        // The first three dofs translate along the world axes, which sets c[3], c[10] and c[17].
        for (int k = 0; k < 3; ++k) c[6 * k + 3 + k] = 1;
        for (int k = 0; k < 3; ++k) {
          kvtNum* r = c + 6 * (3 + k);
          // Column k of R is the body's k-th axis in world coordinates, so the rotational dofs
          // turn about body axes.
          kvtNum ang[3] = {R[k], R[3 + k], R[6 + k]};
          kvu_copy3(r, ang);
          kvu_cross(r + 3, d->xpos + 3 * b, ang);
        }
        break;
      case kvJNT_BALL:
        for (int k = 0; k < 3; ++k) {
          kvtNum* r = c + 6 * k;
          kvtNum ang[3] = {R[k], R[3 + k], R[6 + k]};
          kvu_copy3(r, ang);
          kvu_cross(r + 3, anchor, ang);
        }
        break;
      case kvJNT_HINGE:
        kvu_copy3(c, axis);
        // Rotation about an anchor moves the world origin with anchor x axis. For anchor (1,0,0)
        // and axis z this is (0,-1,0); DofPointVelocity then gives zero at the anchor and (0,1,0)
        // at (2,0,0).
        kvu_cross(c + 3, anchor, axis);
        break;
      case kvJNT_SLIDE:
        kvu_copy3(c + 3, axis);
        break;
    }
  }
}

// Needs the xipos of a preceding kv_kinematics. subtree_com holds mass-weighted sums until the
// last loop divides them.
KV_API void kv_comPos(const kvModel* m, kvData* d) {
  if (!m || !d || !DataFits(m, d, "kv_comPos")) return;
  for (int b = 0; b < m->nbody; ++b)
    kvu_scl3(d->subtree_com + 3 * b, d->xipos + 3 * b, m->body_mass[b]);
  // children before parents: accumulate mass-weighted positions upwards
  kvtNum* mass = ThreadScratch(m->nv, m->nbody).mass.data();
  for (int b = 0; b < m->nbody; ++b) mass[b] = m->body_mass[b];
  // Running from the last body down completes each subtree before it is added to its parent. A
  // parent of mass 1 at x = 0 with a child of mass 3 at x = 4 collects 12 over mass 4, which gives
  // 3.
  for (int b = m->nbody - 1; b > 0; --b) {
    int p = m->body_parentid[b];
    if (p < 0 || p >= b) continue;
    kvu_addTo3(d->subtree_com + 3 * p, d->subtree_com + 3 * b);
    mass[p] += mass[b];
  }
  for (int b = 0; b < m->nbody; ++b) {
    // A subtree with almost no mass has no usable quotient, so it reports the body's own centre of
    // mass.
    if (mass[b] > kvMINVAL)
      kvu_scl3(d->subtree_com + 3 * b, d->subtree_com + 3 * b, 1 / mass[b]);
    else
      kvu_copy3(d->subtree_com + 3 * b, d->xipos + 3 * b);
  }
}

// Each vertex sits at the origin of its body, so body poses must be current. A vertex with an
// invalid body keeps its old position.
KV_API void kv_flex(const kvModel* m, kvData* d) {
  if (!m || !d || !DataFits(m, d, "kv_flex")) return;
  for (int v = 0; v < m->nflexvert; ++v) {
    int b = m->flex_vertbodyid[v];
    if (b >= 0 && b < m->nbody) kvu_copy3(d->flexvert_xpos + 3 * v, d->xpos + 3 * b);
  }
}

// Sums each body's contribution, mass times linear Jacobian products plus the rotational inertia
// term, over pairs of dofs that move it. It reads the cdof, xipos and ximat left by kv_kinematics.
KV_API void kv_crb(const kvModel* m, kvData* d) {
  if (!m || !d || !DataFits(m, d, "kv_crb")) return;
  int nv = m->nv;
  Scratch& s = ThreadScratch(nv);
  size_t nn = static_cast<size_t>(nv) * static_cast<size_t>(nv);
  if (nn) std::memset(s.M.data(), 0, nn * sizeof(kvtNum));
  const kvtNum* cdof = d->cdof ? d->cdof : s.cdof.data();
  kvtNum* jl = s.jl.data();
  for (int b = 1; b < m->nbody; ++b) {
    kvtNum mass = m->body_mass[b];
    const kvtNum* com = d->xipos + 3 * b;
    // world inertia I = R diag(inertia) R'
    const kvtNum* R = d->ximat + 9 * b;
    const kvtNum* diag = m->body_inertia + 3 * b;
    kvtNum I[9];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        I[3 * r + c] = R[3 * r] * diag[0] * R[3 * c] + R[3 * r + 1] * diag[1] * R[3 * c + 1] +
                       R[3 * r + 2] * diag[2] * R[3 * c + 2];
    for (int i = 0; i < nv; ++i) {
      // Columns of dofs that do not move this body keep values from earlier bodies, so the loops
      // below must repeat the same test before reading jl.
      if (DofMovesBody(m, i, b)) DofPointVelocity(cdof + 6 * i, com, jl + 3 * i);
    }
    for (int i = 0; i < nv; ++i) {
      if (!DofMovesBody(m, i, b)) continue;
      for (int k = 0; k <= i; ++k) {
        if (!DofMovesBody(m, k, b)) continue;
        const kvtNum* ai = cdof + 6 * i;
        const kvtNum* ak = cdof + 6 * k;
        kvtNum Iak[3];
        kvu_mulMatVec3(Iak, I, ak);
        // For a single hinge with mass 2 at distance 3 from the axis and inertia 0.5 about it,
        // this gives 2 * 9 + 0.5 = 18.5.
        kvtNum v = mass * kvu_dot3(jl + 3 * i, jl + 3 * k) + kvu_dot3(ai, Iak);
        s.M[i * nv + k] += v;
        // Only k <= i is computed and then mirrored; the test stops the diagonal from being added
        // twice.
        if (k != i) s.M[k * nv + i] += v;
      }
    }
  }
  // Armature must be added before the copy below, so that the factor includes it.
  for (int i = 0; i < nv; ++i) s.M[i * nv + i] += m->dof_armature[i];
  // Cholesky factor; tiny pivots (massless chains) are lifted so the solve stays finite.
  if (nn) std::memcpy(s.L.data(), s.M.data(), nn * sizeof(kvtNum));
  // Works column by column, each using the finished columns to its left: M = [4 2; 2 5] gives L =
  // [2 0; 1 2].
  for (int j = 0; j < nv; ++j) {
    kvtNum sum = s.L[j * nv + j];
    for (int k = 0; k < j; ++k) sum -= s.L[j * nv + k] * s.L[j * nv + k];
    // Written as a negation so that a NaN pivot is replaced too.
    if (!(sum > kvMINVAL)) sum = kvMINVAL;
    kvtNum ljj = std::sqrt(sum);
    s.L[j * nv + j] = ljj;
    for (int i = j + 1; i < nv; ++i) {
      kvtNum v = s.L[i * nv + j];
      for (int k = 0; k < j; ++k) v -= s.L[i * nv + k] * s.L[j * nv + k];
      s.L[i * nv + j] = v / ljj;
    }
    // The upper half still holds values copied from M.
    for (int k = j + 1; k < nv; ++k) s.L[j * nv + k] = 0;
  }
  // Factor repeats this size test to decide where to read L, so the two must change together.
  if (static_cast<size_t>(m->nM) == nn && nn) {
    std::memcpy(d->M, s.M.data(), nn * sizeof(kvtNum));
    std::memcpy(d->qLD, s.L.data(), nn * sizeof(kvtNum));
  }
  for (int i = 0; i < nv; ++i) d->qLDiagInv[i] = 1 / (s.L[i * nv + i] * s.L[i * nv + i]);
}

// The Cholesky factor of the last kv_crb: the data's own copy when it has room for it, else the
// calling thread's scratch.
static const kvtNum* Factor(const kvModel* m, const kvData* d) {
  size_t nn = static_cast<size_t>(m->nv) * static_cast<size_t>(m->nv);
  if (nn && static_cast<size_t>(m->nM) == nn) return d->qLD;
  return ThreadScratch(m->nv).L.data();
}

// Forward substitution with the dense lower factor L (nv x nv, row-major): x = L^-1 y.
static void SolveLower(const kvtNum* L, int nv, kvtNum* x, const kvtNum* y) {
  // y[i] is read before x[i] is written, so x and y may be the same array.
  for (int i = 0; i < nv; ++i) {
    kvtNum v = y[i];
    for (int k = 0; k < i; ++k) v -= L[i * nv + k] * x[k];
    x[i] = v / L[i * nv + i];
  }
}

// Solves M x = y for n right-hand sides stored one after another, nv values each, using the factor
// of the last kv_crb.
KV_API void kv_solveM(const kvModel* m, kvData* d, kvtNum* x, const kvtNum* y, int n) {
  if (!m || !d || !x || !y) return;
  int nv = m->nv;
  const kvtNum* L = Factor(m, d);
  for (int r = 0; r < n; ++r) {
    kvtNum* xr = x + static_cast<size_t>(r) * nv;
    const kvtNum* yr = y + static_cast<size_t>(r) * nv;
    SolveLower(L, nv, xr, yr);           // L z = y
    // Runs from the last row up, in place, reading column i of L as row i of its transpose. With L
    // = [2 0; 1 2] and y = (6,7), z is (3,2) and x becomes (1,1).
    for (int i = nv - 1; i >= 0; --i) {  // L' x = z
      kvtNum v = xr[i];
      for (int k = i + 1; k < nv; ++k) v -= L[k * nv + i] * xr[k];
      xr[i] = v / L[i * nv + i];
    }
  }
}

// Stops after the forward half of kv_solveM. For L = [2 0; 1 2] and y = (6,7), x is (3,2), and its
// squared length 13 equals y' M^-1 y.
KV_API void kv_solveM2(const kvModel* m, kvData* d, kvtNum* x, const kvtNum* y,
                       const kvtNum* sqrtInvD, int n) {
  (void)sqrtInvD;  // the dense factor needs no separate diagonal
  if (!m || !d || !x || !y) return;
  int nv = m->nv;
  const kvtNum* L = Factor(m, d);
  for (int r = 0; r < n; ++r) {
    kvtNum* xr = x + static_cast<size_t>(r) * nv;
    const kvtNum* yr = y + static_cast<size_t>(r) * nv;
    SolveLower(L, nv, xr, yr);  // x = L^-1 y, so x'x = y' M^-1 y
  }
}

}  // extern "C"
