// kv_jac against finite differences of the engine's own kinematics and integrator.
#include <gtest/gtest.h>

#include <kinevo/kinevo.h>
#include <kinevo/kv_error.h>

#include <cmath>
#include <vector>

#include "tests/platform/kinevo/chain_fixture.h"

namespace {

using kinevo::testing::DataPtr;
using kinevo::testing::ModelPtr;

struct Pose {
  kvtNum pos[3];
  kvtNum mat[9];
};

// World pose of body b's frame and of the world point fixed to it at `local`.
Pose PointPose(const kvData* d, int b, const kvtNum local[3]) {
  Pose p;
  std::memcpy(p.mat, d->xmat + 9 * b, sizeof p.mat);
  kvu_mulMatVec3(p.pos, p.mat, local);
  kvu_addTo3(p.pos, d->xpos + 3 * b);
  return p;
}

// Pose after one integration step of length h with unit velocity `sign` on dof `dof`.
Pose Moved(const kvModel* m, const kvData* base, int dof, double sign, int b, const kvtNum local[3]) {
  DataPtr d(kv_copyData(nullptr, m, base));
  d->qvel[dof] = sign;
  kv_step(m, d.get());
  kv_kinematics(m, d.get());
  return PointPose(d.get(), b, local);
}

TEST(Jac, MatchesFiniteDifferencesOnEveryJointKind) {
  ModelPtr m = kinevo::testing::ChainModel();
  const double h = 1e-6;
  m->opt.timestep = h;
  m->opt.disableflags |= kvDSBL_GRAVITY;
  DataPtr d = kinevo::testing::MakeData(m.get());
  std::memcpy(d->qpos, m->key_qpos, sizeof(kvtNum) * m->nq);  // a pose away from the axes
  kv_kinematics(m.get(), d.get());

  const int nv = m->nv;
  const kvtNum local[3] = {0.1, -0.05, 0.07};
  for (int b = 0; b < m->nbody; b++) {
    SCOPED_TRACE(b);
    Pose p0 = PointPose(d.get(), b, local);
    std::vector<kvtNum> jacp(3 * nv), jacr(3 * nv);
    kv_jac(m.get(), d.get(), jacp.data(), jacr.data(), p0.pos, b);
    for (int i = 0; i < nv; i++) {
      Pose plus = Moved(m.get(), d.get(), i, 1, b, local);
      Pose minus = Moved(m.get(), d.get(), i, -1, b, local);
      kvtNum rel[9], mt[9];
      kvu_transpose(mt, minus.mat, 3, 3);
      kvu_mulMatMat3(rel, plus.mat, mt);  // rotation from minus to plus, about 2h*omega
      const kvtNum omega[3] = {(rel[7] - rel[5]) / (4 * h), (rel[2] - rel[6]) / (4 * h),
                               (rel[3] - rel[1]) / (4 * h)};
      for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(jacp[k * nv + i], (plus.pos[k] - minus.pos[k]) / (2 * h), 1e-5) << "jacp " << k << "," << i;
        EXPECT_NEAR(jacr[k * nv + i], omega[k], 1e-5) << "jacr " << k << "," << i;
      }
    }
  }
}

TEST(Jac, EitherOutputMayBeNullAndBadBodiesAreRefused) {
  ModelPtr m = kinevo::testing::ChainModel();
  DataPtr d = kinevo::testing::MakeData(m.get());
  kv_kinematics(m.get(), d.get());
  const int nv = m->nv;
  const kvtNum point[3] = {0.3, 0.2, 1.1};
  std::vector<kvtNum> refp(3 * nv), refr(3 * nv), onlyp(3 * nv, 7.0), onlyr(3 * nv, 7.0);
  kv_jac(m.get(), d.get(), refp.data(), refr.data(), point, 3);
  kv_jac(m.get(), d.get(), onlyp.data(), nullptr, point, 3);
  kv_jac(m.get(), d.get(), nullptr, onlyr.data(), point, 3);
  EXPECT_EQ(onlyp, refp);
  EXPECT_EQ(onlyr, refr);
  for (int k = 0; k < 3; k++) EXPECT_EQ(refp[k * nv + 10], 0);  // the slide below body 3

  int old = kvu_setErrorMode(kvERRMODE_THROW);
  std::vector<kvtNum> out(3 * nv, 5.0);
  EXPECT_THROW(kv_jac(m.get(), d.get(), out.data(), nullptr, point, m->nbody), kinevo::EngineError);
  EXPECT_THROW(kv_jac(m.get(), d.get(), out.data(), nullptr, point, -1), kinevo::EngineError);
  for (kvtNum v : out) EXPECT_EQ(v, 0);  // cleared, never written past
  kvu_setErrorMode(old);
}

}  // namespace
