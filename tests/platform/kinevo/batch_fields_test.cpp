// Every data field that a rollout may record is known to the batch, with the size the
// Python module expects for it: the module's table and the engine must agree.
#include <gtest/gtest.h>

#include <kinevo/kinevo.h>
#include <kinevo/kv_error.h>

#include <string>
#include <vector>

#include "tests/platform/kinevo/chain_fixture.h"

namespace {

// Checks a table of field names against a live batch. The test walks the table once to give the
// model sizes distinct prime counts, builds a model and a two-simulation batch from them, then
// walks it again to compare the shape the batch reports for each name and to record that field in
// a one-step rollout. The counts must be set before the model is built, since the expected shapes
// are read back from that model. One batch serves the whole second pass, so its rollouts continue
// from one another.
struct FieldSize {
  const char* name;
  // Bytes per element: 8 for the engine's floating-point numbers, 4 for ints, 1 for byte flags.
  int elemsize;
  // A pointer to member lets a row name a size before any model exists; it is applied to the local
  // sizes first and to the built model later.
  int kvModel::*count;  // null: a fixed number of elements
  // Elements per counted item, or the whole length when count is null: xmat has 9 per body, energy
  // has 2 in total.
  int per;
};

// Row order decides which prime a count receives: qpos comes first and gives nq 3, then qvel gives
// nv 5. Reordering is harmless, because expectations come from the model and not from fixed
// numbers.
const FieldSize kFields[] = {
    {"qpos", 8, &kvModel::nq, 1},
    {"qvel", 8, &kvModel::nv, 1},
    {"qacc", 8, &kvModel::nv, 1},
    {"qacc_warmstart", 8, &kvModel::nv, 1},
    {"qfrc_applied", 8, &kvModel::nv, 1},
    {"qLDiagInv", 8, &kvModel::nv, 1},
    {"qHDiagInv", 8, &kvModel::nv, 1},
    {"qfrc_bias", 8, &kvModel::nv, 1},
    {"qfrc_spring", 8, &kvModel::nv, 1},
    {"qfrc_damper", 8, &kvModel::nv, 1},
    {"qfrc_gravcomp", 8, &kvModel::nv, 1},
    {"qfrc_fluid", 8, &kvModel::nv, 1},
    {"qfrc_adhesion", 8, &kvModel::nv, 1},
    {"qfrc_passive", 8, &kvModel::nv, 1},
    {"qfrc_actuator", 8, &kvModel::nv, 1},
    {"qfrc_smooth", 8, &kvModel::nv, 1},
    {"qacc_smooth", 8, &kvModel::nv, 1},
    {"qfrc_constraint", 8, &kvModel::nv, 1},
    {"qfrc_inverse", 8, &kvModel::nv, 1},
    {"cdof", 8, &kvModel::nv, 6},
    {"cdof_dot", 8, &kvModel::nv, 6},
    {"dof_awake_ind", 4, &kvModel::nv, 1},
    {"ctrl", 8, &kvModel::nu, 1},
    {"act", 8, &kvModel::na, 1},
    {"act_dot", 8, &kvModel::na, 1},
    {"actuator_length", 8, &kvModel::nactuator, 1},
    {"actuator_velocity", 8, &kvModel::nactuator, 1},
    {"actuator_force", 8, &kvModel::nactuator, 1},
    {"moment_rownnz", 4, &kvModel::nactuator, 1},
    {"moment_rowadr", 4, &kvModel::nactuator, 1},
    {"moment_colind", 4, &kvModel::nJmom, 1},
    {"actuator_moment", 8, &kvModel::nJmom, 1},
    {"xpos", 8, &kvModel::nbody, 3},
    {"xipos", 8, &kvModel::nbody, 3},
    {"subtree_com", 8, &kvModel::nbody, 3},
    {"subtree_linvel", 8, &kvModel::nbody, 3},
    {"subtree_angmom", 8, &kvModel::nbody, 3},
    {"xquat", 8, &kvModel::nbody, 4},
    {"xiquat", 8, &kvModel::nbody, 4},
    {"xmat", 8, &kvModel::nbody, 9},
    {"ximat", 8, &kvModel::nbody, 9},
    {"xfrc_applied", 8, &kvModel::nbody, 6},
    {"cvel", 8, &kvModel::nbody, 6},
    {"cacc", 8, &kvModel::nbody, 6},
    {"cfrc_int", 8, &kvModel::nbody, 6},
    {"cfrc_ext", 8, &kvModel::nbody, 6},
    {"cinert", 8, &kvModel::nbody, 10},
    {"crb", 8, &kvModel::nbody, 10},
    {"body_awake", 4, &kvModel::nbody, 1},
    {"body_awake_ind", 4, &kvModel::nbody, 1},
    {"parent_awake_ind", 4, &kvModel::nbody, 1},
    {"mocap_pos", 8, &kvModel::nmocap, 3},
    {"mocap_quat", 8, &kvModel::nmocap, 4},
    {"xanchor", 8, &kvModel::njnt, 3},
    {"xaxis", 8, &kvModel::njnt, 3},
    {"tree_asleep", 4, &kvModel::ntree, 1},
    {"tree_awake", 4, &kvModel::ntree, 1},
    {"bvh_active", 1, &kvModel::nbvh, 1},
    {"bvh_aabb_dyn", 8, &kvModel::nbvhdynamic, 6},
    {"M", 8, &kvModel::nM, 1},
    {"qLD", 8, &kvModel::nM, 1},
    {"qH", 8, &kvModel::nM, 1},
    {"qDeriv", 8, &kvModel::nD, 1},
    {"qLU", 8, &kvModel::nD, 1},
    {"geom_xpos", 8, &kvModel::ngeom, 3},
    {"geom_xquat", 8, &kvModel::ngeom, 4},
    {"geom_xmat", 8, &kvModel::ngeom, 9},
    {"site_xpos", 8, &kvModel::nsite, 3},
    {"site_xquat", 8, &kvModel::nsite, 4},
    {"site_xmat", 8, &kvModel::nsite, 9},
    {"cam_xpos", 8, &kvModel::ncam, 3},
    {"cam_xmat", 8, &kvModel::ncam, 9},
    {"light_xpos", 8, &kvModel::nlight, 3},
    {"light_xdir", 8, &kvModel::nlight, 3},
    {"flex_hessian_valid", 1, &kvModel::nflex, 1},
    {"flexvert_xpos", 8, &kvModel::nflexvert, 3},
    {"flexvert_hessian", 8, &kvModel::nflexvert, 6},
    {"flexvert_lambda", 8, &kvModel::nflexvert, 1},
    {"flexvert_conage", 4, &kvModel::nflexvert, 1},
    {"flexedge_hessian", 8, &kvModel::nflexedge, 9},
    {"flexedge_length", 8, &kvModel::nflexedge, 1},
    {"flexedge_velocity", 8, &kvModel::nflexedge, 1},
    {"flexelem_aabb", 8, &kvModel::nflexelem, 6},
    {"flexelem_krot", 8, &kvModel::nflexelemkrot, 1},
    {"flexedge_J", 8, &kvModel::nflexedgeJ, 1},
    {"eq_active", 1, &kvModel::neq, 1},
    {"ten_wrapadr", 4, &kvModel::ntendon, 1},
    {"ten_wrapnum", 4, &kvModel::ntendon, 1},
    {"ten_length", 8, &kvModel::ntendon, 1},
    {"ten_velocity", 8, &kvModel::ntendon, 1},
    {"ten_J", 8, &kvModel::nJten, 1},
    {"wrap_obj", 4, &kvModel::nwrap, 2},
    {"wrap_xpos", 8, &kvModel::nwrap, 6},
    {"plugin", 4, &kvModel::nplugin, 1},
    {"plugin_data", 8, &kvModel::nplugin, 1},
    {"plastic", 8, &kvModel::nplastic, 1},
    {"userdata", 8, &kvModel::nuserdata, 1},
    {"sensordata", 8, &kvModel::nsensordata, 1},
    {"plugin_state", 8, &kvModel::npluginstate, 1},
    {"history", 8, &kvModel::nhistory, 1},
    {"solver_niter", 4, nullptr, 20},
    {"solver_nnz", 4, nullptr, 20},
    {"solver_fwdinv", 8, nullptr, 2},
    {"energy", 8, nullptr, 2},
    {"nplugin", 4, nullptr, 1},
    {"maxuse_con", 4, nullptr, 1},
    {"maxuse_efc", 4, nullptr, 1},
    {"ncon", 4, nullptr, 1},
    {"ne", 4, nullptr, 1},
    {"nf", 4, nullptr, 1},
    {"nl", 4, nullptr, 1},
    {"nefc", 4, nullptr, 1},
    {"nJ", 4, nullptr, 1},
    {"efm_active", 4, nullptr, 1},
    {"nefmK", 4, nullptr, 1},
    {"nefmcon", 4, nullptr, 1},
    {"nefmT", 4, nullptr, 1},
    {"nefmA", 4, nullptr, 1},
    {"nefmdof", 4, nullptr, 1},
    {"nefmL", 4, nullptr, 1},
    {"nY", 4, nullptr, 1},
    {"nA", 4, nullptr, 1},
    {"nisland", 4, nullptr, 1},
    {"nidof", 4, nullptr, 1},
    {"ntree_awake", 4, nullptr, 1},
    {"nbody_awake", 4, nullptr, 1},
    {"nparent_awake", 4, nullptr, 1},
    {"nv_awake", 4, nullptr, 1},
};

TEST(BatchFields, EveryRecordableFieldHasTheExpectedSize) {
  // Distinct counts, so a field sized by the wrong count shows.
  kvModel sizes;
  // Zero marks a count as not yet assigned in the loop below, and counts that no row names stay
  // zero.
  std::memset(&sizes, 0, sizeof sizes);
  int prime = 2;
  // Returns the next prime above the last one and remembers it, so no value repeats. Starting from
  // 2, the results are 3, 5, 7, 11 and so on.
  auto next_prime = [&] {
    for (int p = prime + 1;; p++) {
      bool is_prime = true;
      for (int k = 2; k * k <= p; k++) is_prime = is_prime && p % k != 0;
      if (is_prime) return prime = p;
    }
  };
  for (const FieldSize& f : kFields) {
    // Many rows share a count, so only the first row to name it draws a prime: qvel sets nv and
    // the later nv rows leave it alone.
    if (f.count && sizes.*f.count == 0) sizes.*f.count = next_prime();
  }
  // These overrides must follow the loop, which would replace a zero with a prime.
  sizes.nbody = 3;  // the skeleton needs few bodies and joints to stay valid
  sizes.njnt = 0;
  sizes.ntree = 2;
  sizes.nmocap = 0;
  kinevo::testing::ModelPtr m = kinevo::testing::Make(sizes);
  for (int s = 0; s < m->nsite; s++) m->site_matid[s] = -1;
  kinevo::testing::Validate(m.get());

  // Keeps the previous mode so that the end of the test can put it back.
  int old = kvu_setErrorMode(kvERRMODE_THROW);
  kvbConfig cfg;
  kvb_defaultConfig(&cfg);
  char err[200] = "";
  kvBatch* b = kvb_makeBatch(m.get(), 2, &cfg, err, sizeof err);
  ASSERT_NE(b, nullptr) << err;
  for (const FieldSize& f : kFields) {
    SCOPED_TRACE(f.name);
    // No expected length or size is negative, so an output left unwritten cannot match.
    int a = -1, bs = -1;
    ASSERT_NE(kvb_output(b, f.name, &a, &bs), nullptr);
    // The count is widened before the multiplication. With nv at 5, cdof expects 5 * 6 = 30
    // elements.
    long long count = f.count ? (long long)(m.get()->*f.count) * f.per : f.per;
    EXPECT_EQ(bs, f.elemsize);
    EXPECT_EQ(a, count);
    // A one-step rollout writes exactly that many bytes per simulation.
    std::vector<unsigned char> buf(2 * size_t(count) * f.elemsize + 1, 0xAB);
    const kvbRolloutRecord rec = {f.name, 0, buf.data()};
    // Null ids select both simulations, and no control is supplied for the single step.
    EXPECT_EQ(kvb_rollout(b, nullptr, 0, 1, nullptr, 0, &rec, 1), 0);
    // The last byte lies just past the data, so a changed value means the rollout wrote too much.
    // For 30 elements of 8 bytes it is byte 480 of 481; for a count of zero it is the whole
    // buffer.
    EXPECT_EQ(buf.back(), 0xAB);
  }
  kvb_deleteBatch(b);
  kvu_setErrorMode(old);
}

}  // namespace
