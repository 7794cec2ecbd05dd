// Batch calls under a caller that leaves engine errors by a long jump (as the Python module's
// trap does): nothing of the call may be left behind, and blocking and scripted records work.
#include <gtest/gtest.h>

#include <kinevo/kinevo.h>
#include <kinevo/kvtest.h>

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <string>
#include <thread>

#include "tests/platform/kinevo/chain_fixture.h"
#include "tests/thread_waits.h"

namespace {

thread_local std::jmp_buf* t_jump = nullptr;
thread_local std::string t_message;
thread_local int t_warnings = 0;

void JumpOnError(const kvLogRecord* r) {
  if (r->level < kvLOG_ERROR) {
    t_warnings++;
    return;
  }
  t_message = r->message;
  std::longjmp(*t_jump, 1);
}

// Runs call under the jumping handler; returns the error text, or "" when none came.
template <class F>
std::string Trapped(F call) {
  std::jmp_buf here;
  t_jump = &here;
  t_message.clear();
  kvfLogHandler previous = _kvPRIVATE_setTlsLogHandler(JumpOnError);
  if (setjmp(here) == 0) call();
  _kvPRIVATE_setTlsLogHandler(previous);
  t_jump = nullptr;
  return t_message;
}

struct BatchTrap : ::testing::Test {
  void SetUp() override {
    kvtest_reset();
    model = kinevo::testing::ChainModel();
    kvbConfig cfg;
    kvb_defaultConfig(&cfg);
    cfg.nthread = 2;
    char err[100];
    batch = kvb_makeBatch(model.get(), 3, &cfg, err, sizeof err);
    ASSERT_NE(batch, nullptr) << err;
  }
  void TearDown() override {
    kvb_deleteBatch(batch);
    kvtest_reset();
  }
  kinevo::testing::ModelPtr model;
  kvBatch* batch = nullptr;
};

TEST_F(BatchTrap, ErrorsLeaveNoLockOrObjectBehind) {
  const int bad[1] = {7};
  EXPECT_EQ(Trapped([&] { kvb_step(batch, bad, 1, 1, 0); }),
            "kvb_step: simulation id 7 out of range [0, 3)");
  int a, bs;
  EXPECT_EQ(Trapped([&] { kvb_stateComponent(batch, 3, &a); }),
            "kvb_stateComponent: 3 is not one state component");
  const kvbRolloutRecord rec = {"QPOS", 0, &a};
  EXPECT_EQ(Trapped([&] { kvb_rollout(batch, nullptr, 0, 1, nullptr, 0, &rec, 1); }),
            "kvb_rollout: unknown field QPOS");
  kinevo::testing::DataPtr small;
  {
    kvModel sizes;
    std::memset(&sizes, 0, sizeof sizes);
    sizes.nbody = 1;
    kinevo::testing::ModelPtr tiny = kinevo::testing::Make(sizes);
    small = kinevo::testing::MakeData(tiny.get());
  }
  EXPECT_NE(Trapped([&] { kvb_getData(batch, 0, small.get()); }), "");
  // The batch lock was released on every path: these calls would hang otherwise.
  EXPECT_EQ(Trapped([&] { EXPECT_EQ(kvb_step(batch, nullptr, 0, 2, 0), 0); }), "");
  EXPECT_EQ(Trapped([&] { EXPECT_NE(kvb_output(batch, "qpos", &a, &bs), nullptr); }), "");
}

TEST_F(BatchTrap, ScriptedRecordsReachTheCallerNotTheWorkers) {
  kvtest_scriptMessage("kvb_step", kvLOG_WARNING, nullptr, "careful");
  kvtest_scriptMessage("kvb_step", kvLOG_ERROR, "Engine", "scripted failure");
  double time0 = kvb_state(batch)[0];
  t_warnings = 0;
  EXPECT_EQ(Trapped([&] { kvb_step(batch, nullptr, 0, 1, 0); }), "scripted failure");
  EXPECT_EQ(t_warnings, 1);
  EXPECT_EQ(kvb_state(batch)[0], time0);  // the call was abandoned before any work
  EXPECT_EQ(Trapped([&] { kvb_step(batch, nullptr, 0, 1, 0); }), "");
  EXPECT_GT(kvb_state(batch)[0], time0);
}

TEST_F(BatchTrap, ABlockedCallWaitsForRelease) {
  kvtest_blockNext("kvb_step");
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    kvb_step(batch, nullptr, 0, 1, 0);
    returned = true;
  });
  EXPECT_TRUE(kinevo::testing::WaitUntilReached(
      [] { return kvtest_waitBlocked(kinevo::testing::kPollSeconds) == 1; },
      [&] { return returned.load(); }))
      << "the call did not block";
  EXPECT_EQ(kvb_state(batch)[0], 0);  // parked at the entry
  kvtest_release();
  caller.join();
  EXPECT_GT(kvb_state(batch)[0], 0);
}

}  // namespace
