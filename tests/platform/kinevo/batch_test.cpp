// The batch interface: simulations stepped on workers equal the same simulations stepped one by
// one, id lists, per-simulation errors, rollouts, resets, model transfer and named views.
#include <gtest/gtest.h>

#include <kinevo/kinevo.h>
#include <kinevo/kv_error.h>
#include <kinevo/kvtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/forked_child.h"
#include "tests/platform/kinevo/chain_fixture.h"

namespace {

using kinevo::testing::DataPtr;
using kinevo::testing::ModelPtr;

struct BatchDeleter {
  void operator()(kvBatch* b) const { kvb_deleteBatch(b); }
};
using BatchPtr = std::unique_ptr<kvBatch, BatchDeleter>;

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    old_mode_ = kvu_setErrorMode(kvERRMODE_THROW);
    model_ = kinevo::testing::ChainModel();
    kvtest_batchLogClear();
    kvtest_setRecording(1);  // the tests read the call log
  }
  void TearDown() override {
    kvtest_setRecording(0);
    kvcb_control = nullptr;
    kvu_setErrorMode(old_mode_);
  }

  BatchPtr Make(int nsim, int nthread = 0, bool persistent = false) {
    kvbConfig cfg;
    kvb_defaultConfig(&cfg);
    cfg.nthread = nthread;
    cfg.persistent = persistent;
    char err[200] = "";
    BatchPtr b(kvb_makeBatch(model_.get(), nsim, &cfg, err, sizeof err));
    EXPECT_TRUE(b) << err;
    return b;
  }

  // Gives each simulation its own start: velocities and control depend on the index.
  void Scatter(kvBatch* b) {
    int nstate = kvb_nstate(b);
    for (int sim = 0; sim < kvb_nsim(b); sim++) {
      DataPtr d = kinevo::testing::MakeData(model_.get());
      for (int i = 0; i < model_->nv; i++) d->qvel[i] = 0.1 * (sim + 1) * ((i % 3) - 1);
      d->ctrl[0] = 0.2 * sim;
      kv_getState(model_.get(), d.get(), kvb_state(b) + sim * nstate, kvSTATE_FULL);
    }
  }

  // What stepping simulation `sim` by hand from `row` gives.
  std::vector<kvtNum> ByHand(const kvtNum* row, int nstep) {
    DataPtr d = kinevo::testing::MakeData(model_.get());
    kv_setState(model_.get(), d.get(), row, kvSTATE_FULL);
    for (int k = 0; k < nstep; k++) kv_step(model_.get(), d.get());
    std::vector<kvtNum> out(kv_stateSize(model_.get(), kvSTATE_FULL));
    kv_getState(model_.get(), d.get(), out.data(), kvSTATE_FULL);
    return out;
  }

  std::vector<kvtNum> Row(kvBatch* b, int sim) {
    const kvtNum* p = kvb_state(b) + sim * kvb_nstate(b);
    return {p, p + kvb_nstate(b)};
  }

  ModelPtr model_;
  int old_mode_ = 0;
};

TEST_F(Batch, WorkersEqualStepsOneByOneBitForBit) {
  struct Config {
    int nthread;
    bool persistent;
  };
  for (Config cfg : {Config{1, false}, Config{4, false}, Config{3, true}}) {
    SCOPED_TRACE(cfg.nthread * 10 + cfg.persistent);
    BatchPtr b = Make(7, cfg.nthread, cfg.persistent);
    Scatter(b.get());
    std::vector<std::vector<kvtNum>> start;
    for (int sim = 0; sim < 7; sim++) start.push_back(Row(b.get(), sim));
    const kvtNum* state = kvb_state(b.get());
    EXPECT_EQ(kvb_step(b.get(), nullptr, 0, 30, kvSTAGE_NONE), 0);
    EXPECT_EQ(kvb_step(b.get(), nullptr, 0, 20, kvSTAGE_NONE), 0);
    EXPECT_EQ(kvb_state(b.get()), state);  // the buffer never moves
    for (int sim = 0; sim < 7; sim++) {
      std::vector<kvtNum> expect = ByHand(start[sim].data(), 50);
      std::vector<kvtNum> got = Row(b.get(), sim);
      ASSERT_EQ(got.size(), expect.size());
      EXPECT_EQ(std::memcmp(got.data(), expect.data(), got.size() * sizeof(kvtNum)), 0) << sim;
      EXPECT_EQ(kvb_status(b.get())[sim], kvbSTATUS_OK);
    }
    EXPECT_NE(Row(b.get(), 0), Row(b.get(), 1));
  }
}

TEST_F(Batch, NullIdsMeanAllEmptyIdsMeanNoneRepeatsRunInOrder) {
  BatchPtr b = Make(4, 2);
  Scatter(b.get());
  std::vector<std::vector<kvtNum>> start;
  for (int sim = 0; sim < 4; sim++) start.push_back(Row(b.get(), sim));

  const int none[1] = {0};
  EXPECT_EQ(kvb_step(b.get(), none, 0, 5, 0), 0);
  for (int sim = 0; sim < 4; sim++) EXPECT_EQ(Row(b.get(), sim), start[sim]);

  const int ids[3] = {2, 0, 2};
  EXPECT_EQ(kvb_step(b.get(), ids, 3, 1, 0), 0);
  EXPECT_EQ(Row(b.get(), 2), ByHand(start[2].data(), 2));  // named twice: two steps
  EXPECT_EQ(Row(b.get(), 0), ByHand(start[0].data(), 1));
  EXPECT_EQ(Row(b.get(), 1), start[1]);
  EXPECT_EQ(Row(b.get(), 3), start[3]);

  // The log keeps the call's arguments as they came.
  int n = kvtest_batchLogSize();
  ASSERT_GE(n, 2);
  EXPECT_STREQ(kvtest_batchLogCall(n - 1), "kvb_step");
  int logged[4];
  EXPECT_EQ(kvtest_batchLogIds(n - 1, logged, 4), 3);
  EXPECT_EQ(logged[0], 2);
  EXPECT_EQ(logged[2], 2);
  EXPECT_EQ(kvtest_batchLogIds(n - 2, logged, 4), 0);  // empty, not null
  EXPECT_EQ(kvtest_batchLogValue(n - 1, "nstep"), 1);
}

TEST_F(Batch, BadArgumentsAreReportedOnTheCallerAndChangeNothing) {
  BatchPtr b = Make(3, 2);
  std::vector<kvtNum> before = Row(b.get(), 1);
  const int bad[2] = {1, 3};
  try {
    kvb_step(b.get(), bad, 2, 1, 0);
    FAIL() << "no error";
  } catch (const kinevo::EngineError& e) {
    EXPECT_NE(std::string(e.what()).find("simulation id 3 out of range [0, 3)"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Row(b.get(), 1), before);
  EXPECT_THROW(kvb_step(b.get(), nullptr, 0, -1, 0), kinevo::EngineError);
  EXPECT_THROW(kvb_forward(b.get(), nullptr, 0, 7), kinevo::EngineError);
  const int key[3] = {0, 1, -1};  // the model has one keyframe
  EXPECT_THROW(kvb_reset(b.get(), nullptr, 0, key, 0), kinevo::EngineError);
  EXPECT_THROW(kvb_apply(b.get(), nullptr, 0, nullptr, nullptr, 0), kinevo::EngineError);
  const kvbRolloutRecord unknown = {"time", 0, before.data()};
  EXPECT_THROW(kvb_rollout(b.get(), nullptr, 0, 1, nullptr, 0, &unknown, 1), kinevo::EngineError);

  kvu_setErrorMode(kvERRMODE_RETURN);
  EXPECT_EQ(kvb_step(b.get(), bad, 2, 1, 0), -1);

  char err[100] = "";
  EXPECT_EQ(kvb_makeBatch(model_.get(), 0, nullptr, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "nsim must be positive, got 0");
  kvbConfig cfg = {-2, false};
  EXPECT_EQ(kvb_makeBatch(model_.get(), 2, &cfg, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "nthread must not be negative, got -2");
}

// Fails for the simulation whose control is 99; remembers the threads it ran on.
std::mutex g_threads_mutex;
std::set<std::thread::id> g_threads;
void FailOnMarkedControl(const kvModel*, kvData* d) {
  {
    std::lock_guard<std::mutex> lock(g_threads_mutex);
    g_threads.insert(std::this_thread::get_id());
  }
  if (d->ctrl[0] == 99) kvu_error("control %g refused", d->ctrl[0]);
}

std::atomic<int> g_caller_errors{0};
void CountErrors(const kvLogRecord* r) {
  if (r->level == kvLOG_ERROR) g_caller_errors++;
}

TEST_F(Batch, AnEngineErrorStaysWithItsSimulation) {
  BatchPtr b = Make(4, 2);
  Scatter(b.get());
  int offset = 0, size = 0;
  kvtNum* ctrl = kvb_stateComponent(b.get(), kvSTATE_CTRL, &size);
  offset = int(ctrl - kvb_state(b.get()));
  ASSERT_EQ(size, 1);
  ctrl[kvb_nstate(b.get()) * 2] = 99;  // simulation 2's control, through the state buffer
  std::vector<kvtNum> start1 = Row(b.get(), 1);

  g_threads.clear();
  kvcb_control = FailOnMarkedControl;
  kvfLogHandler previous = _kvPRIVATE_setTlsLogHandler(CountErrors);
  g_caller_errors = 0;
  EXPECT_EQ(kvb_step(b.get(), nullptr, 0, 3, 0), 1);
  _kvPRIVATE_setTlsLogHandler(previous);

  EXPECT_EQ(g_caller_errors.load(), 0);  // nothing reached the caller's handler
  EXPECT_EQ(g_threads.count(std::this_thread::get_id()), 0u);  // the slot fired on workers
  EXPECT_FALSE(g_threads.empty());
  const int* status = kvb_status(b.get());
  EXPECT_EQ(status[2], kvbSTATUS_ERROR);
  EXPECT_STREQ(kvb_error(b.get(), 2), "control 99 refused");
  for (int sim : {0, 1, 3}) {
    EXPECT_EQ(status[sim], kvbSTATUS_OK) << sim;
    EXPECT_STREQ(kvb_error(b.get(), sim), "");
  }
  EXPECT_EQ(Row(b.get(), 1), ByHand(start1.data(), 3));
  EXPECT_STREQ(kvb_error(b.get(), 9), "");

  // A reset clears the error.
  const int two[1] = {2};
  EXPECT_EQ(kvb_reset(b.get(), two, 1, nullptr, 0), 0);
  EXPECT_EQ(status[2], kvbSTATUS_OK);
  EXPECT_STREQ(kvb_error(b.get(), 2), "");
  // time, qpos, qvel, act, history, warm start, then the control
  EXPECT_EQ(offset, 1 + model_->nq + model_->nv + model_->na + model_->nhistory + model_->nv);
  EXPECT_THROW(kvb_stateComponent(b.get(), kvSTATE_CTRL | kvSTATE_QPOS, &size),
               kinevo::EngineError);
  EXPECT_THROW(kvb_stateComponent(b.get(), 0x8000, &size), kinevo::EngineError);
}

TEST_F(Batch, RolloutEqualsSteppingByHand) {
  BatchPtr b = Make(3, 2);
  Scatter(b.get());
  const int nstep = 4, ids[2] = {2, 0};
  std::vector<std::vector<kvtNum>> start;
  for (int sim = 0; sim < 3; sim++) start.push_back(Row(b.get(), sim));
  const int nq = model_->nq, nbody = model_->nbody;
  const unsigned spec = kvSTATE_TIME | kvSTATE_QVEL;
  const int nspec = kv_stateSize(model_.get(), spec);
  std::vector<kvtNum> control(2 * nstep), qpos(2 * nstep * nq), state(2 * nstep * nspec),
      xpos(2 * nstep * nbody * 3);
  std::vector<int> niter(2 * nstep * kvNISLAND, -7);
  for (size_t i = 0; i < control.size(); i++) control[i] = 0.1 * double(i);
  const kvbRolloutRecord recs[4] = {{"qpos", 0, qpos.data()},
                                    {nullptr, int(spec), state.data()},
                                    {"xpos", 0, xpos.data()},
                                    {"solver_niter", 0, niter.data()}};
  EXPECT_EQ(kvb_rollout(b.get(), ids, 2, nstep, control.data(), kvSTATE_CTRL, recs, 4), 0);

  for (int pos = 0; pos < 2; pos++) {
    int sim = ids[pos];
    DataPtr d = kinevo::testing::MakeData(model_.get());
    kv_setState(model_.get(), d.get(), start[sim].data(), kvSTATE_FULL);
    for (int t = 0; t < nstep; t++) {
      size_t item = size_t(pos) * nstep + t;
      d->ctrl[0] = control[item];
      kv_step(model_.get(), d.get());
      EXPECT_EQ(std::memcmp(&qpos[item * nq], d->qpos, sizeof(kvtNum) * nq), 0) << item;
      EXPECT_EQ(std::memcmp(&xpos[item * nbody * 3], d->xpos, sizeof(kvtNum) * nbody * 3), 0)
          << item;
      std::vector<kvtNum> s(nspec);
      kv_getState(model_.get(), d.get(), s.data(), spec);
      EXPECT_EQ(std::memcmp(&state[item * nspec], s.data(), sizeof(kvtNum) * nspec), 0) << item;
      EXPECT_EQ(std::memcmp(&niter[item * kvNISLAND], d->solver_niter, sizeof(int) * kvNISLAND), 0);
    }
    // The simulation is left where its rollout ended.
    std::vector<kvtNum> end(kvb_nstate(b.get()));
    kv_getState(model_.get(), d.get(), end.data(), kvSTATE_FULL);
    EXPECT_EQ(Row(b.get(), sim), end);
  }
  EXPECT_EQ(Row(b.get(), 1), start[1]);

  int spec_logged = 0;
  const char* field = nullptr;
  void* dest = nullptr;
  int last = kvtest_batchLogSize() - 1;
  ASSERT_EQ(kvtest_batchLogRecord(last, 1, &field, &spec_logged, &dest), 1);
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(spec_logged, int(spec));
  EXPECT_EQ(dest, state.data());
}

TEST_F(Batch, ResetLoadsKeyframesPerSimulation) {
  BatchPtr b = Make(3, 2);
  EXPECT_EQ(kvb_step(b.get(), nullptr, 0, 5, 0), 0);
  const int ids[2] = {0, 2}, keys[2] = {0, -1};
  EXPECT_EQ(kvb_reset(b.get(), ids, 2, keys, kvSTAGE_POS), 0);
  DataPtr key = kinevo::testing::MakeData(model_.get());
  kv_resetDataKeyframe(model_.get(), key.get(), 0);
  DataPtr plain = kinevo::testing::MakeData(model_.get());
  std::vector<kvtNum> expect(kvb_nstate(b.get()));
  kv_getState(model_.get(), key.get(), expect.data(), kvSTATE_FULL);
  EXPECT_EQ(Row(b.get(), 0), expect);
  EXPECT_EQ(Row(b.get(), 0)[0], 0.5);  // the keyframe's time
  kv_getState(model_.get(), plain.get(), expect.data(), kvSTATE_FULL);
  EXPECT_EQ(Row(b.get(), 2), expect);
  EXPECT_GT(Row(b.get(), 1)[0], 0);  // not selected: still stepped
}

TEST_F(Batch, ViewsWriteThroughAndFollowTheSimulations) {
  BatchPtr b = Make(2, 1);
  int a = 0, bs = 0;
  EXPECT_EQ(kvb_output(b.get(), "no_such_field", &a, &bs), nullptr);
  EXPECT_EQ(kvb_expanded(b.get(), "body_mass", &a, &bs), nullptr);  // not expanded yet

  auto* xpos = static_cast<kvtNum*>(kvb_output(b.get(), "xpos", &a, &bs));
  ASSERT_NE(xpos, nullptr);
  EXPECT_EQ(a, model_->nbody * 3);
  EXPECT_EQ(bs, int(sizeof(kvtNum)));

  // Lift simulation 1's free body through the state view; a forward pass shows it in xpos.
  kvb_state(b.get())[kvb_nstate(b.get()) + 1 + 2] = 3;  // time, then qpos[2]
  EXPECT_EQ(kvb_forward(b.get(), nullptr, 0, kvSTAGE_POS), 0);
  EXPECT_EQ(xpos[a + 3 + 2], 3);
  EXPECT_EQ(xpos[3 + 2], 1);

  // Per-simulation masses: the heavier chain falls the same, but its gravity force differs.
  auto* mass = static_cast<kvtNum*>(kvb_expand(b.get(), "body_mass", &a, &bs));
  ASSERT_NE(mass, nullptr);
  EXPECT_EQ(a, model_->nbody);
  EXPECT_EQ(kvb_expanded(b.get(), "body_mass", &a, &bs), mass);
  mass[a + 1] = 5;
  ModelPtr copy(kv_copyModel(nullptr, model_.get()));
  EXPECT_EQ(kvb_getModel(b.get(), 1, copy.get()), 0);
  EXPECT_EQ(copy->body_mass[1], 5);
  EXPECT_EQ(kvb_getModel(b.get(), 0, copy.get()), 0);
  EXPECT_EQ(copy->body_mass[1], model_->body_mass[1]);

  DataPtr d = kinevo::testing::MakeData(model_.get());
  EXPECT_EQ(kvb_getData(b.get(), 1, d.get()), 0);
  EXPECT_EQ(d->qpos[2], 3);
}

TEST_F(Batch, SetModelsCopiesAndChecksSizes) {
  BatchPtr b = Make(2, 2);
  ModelPtr slow = kinevo::testing::ChainModel();
  slow->opt.timestep = model_->opt.timestep / 2;
  const kvModel* models[2] = {model_.get(), slow.get()};
  EXPECT_EQ(kvb_setModels(b.get(), models), 0);
  slow.reset();  // the batch keeps its own copies
  EXPECT_EQ(kvb_step(b.get(), nullptr, 0, 4, 0), 0);
  EXPECT_DOUBLE_EQ(Row(b.get(), 0)[0], 4 * model_->opt.timestep);
  EXPECT_DOUBLE_EQ(Row(b.get(), 1)[0], 2 * model_->opt.timestep);

  EXPECT_EQ(kvb_setModels(b.get(), nullptr), 0);  // back to the batch's own model
  EXPECT_EQ(kvb_step(b.get(), nullptr, 0, 2, 0), 0);
  EXPECT_DOUBLE_EQ(Row(b.get(), 1)[0], 4 * model_->opt.timestep);

  kvModel sizes;
  std::memset(&sizes, 0, sizeof sizes);
  sizes.nbody = 2;
  ModelPtr other = kinevo::testing::Make(sizes);
  const kvModel* mixed[2] = {model_.get(), other.get()};
  EXPECT_THROW(kvb_setModels(b.get(), mixed), kinevo::EngineError);
  DataPtr small = kinevo::testing::MakeData(other.get());
  EXPECT_THROW(kvb_getData(b.get(), 0, small.get()), kinevo::EngineError);
  EXPECT_THROW(kvb_getModel(b.get(), 0, other.get()), kinevo::EngineError);
}

TEST_F(Batch, SimulationsGivenOneModelStillExpandApart) {
  BatchPtr b = Make(3, 2, true);
  ModelPtr slow = kinevo::testing::ChainModel();
  slow->opt.timestep = model_->opt.timestep / 2;
  const kvModel* models[3] = {slow.get(), model_.get(), slow.get()};
  EXPECT_EQ(kvb_setModels(b.get(), models), 0);
  slow.reset();
  EXPECT_EQ(kvb_step(b.get(), nullptr, 0, 2, 0), 0);
  EXPECT_DOUBLE_EQ(Row(b.get(), 0)[0], model_->opt.timestep);
  EXPECT_DOUBLE_EQ(Row(b.get(), 1)[0], 2 * model_->opt.timestep);
  EXPECT_DOUBLE_EQ(Row(b.get(), 2)[0], model_->opt.timestep);

  // An expansion gives each simulation a model of its own: 0 and 2 came from one model.
  int a = 0, bs = 0;
  auto* mass = static_cast<kvtNum*>(kvb_expand(b.get(), "body_mass", &a, &bs));
  ASSERT_NE(mass, nullptr);
  mass[2 * a + 1] = 7;
  ModelPtr copy = kinevo::testing::ChainModel();
  for (int sim : {0, 1, 2}) {
    ASSERT_EQ(kvb_getModel(b.get(), sim, copy.get()), 0);
    EXPECT_EQ(copy->body_mass[1], sim == 2 ? 7 : model_->body_mass[1]) << sim;
    const double timestep = sim == 1 ? model_->opt.timestep : model_->opt.timestep / 2;
    EXPECT_EQ(copy->opt.timestep, timestep) << sim;
  }
  // Back to the batch's model, still one per simulation while the expansion is there; the rows
  // start from the batch model's values.
  EXPECT_EQ(kvb_setModels(b.get(), nullptr), 0);
  EXPECT_EQ(mass[2 * a + 1], model_->body_mass[1]);
  mass[a + 1] = 9;
  for (int sim : {0, 1, 2}) {
    ASSERT_EQ(kvb_getModel(b.get(), sim, copy.get()), 0);
    EXPECT_EQ(copy->body_mass[1], sim == 1 ? 9 : model_->body_mass[1]) << sim;
    EXPECT_EQ(copy->opt.timestep, model_->opt.timestep) << sim;
  }
  EXPECT_EQ(kvb_setConst(b.get(), nullptr, 0), 0);
  EXPECT_EQ(kvb_model(b.get())->body_mass[1], model_->body_mass[1]);  // the batch's own is kept
}

TEST_F(Batch, NothingIsRecordedWhileRecordingIsOff) {
  kvtest_setRecording(0);
  const int steps = kvtest_callCount("kv_step");
  {
    BatchPtr b = Make(2, 2, true);
    EXPECT_EQ(kvb_step(b.get(), nullptr, 0, 3, 0), 0);
  }
  EXPECT_EQ(kvtest_batchLogSize(), 0);
  EXPECT_EQ(kvtest_batchDeleteCount(), 0);
  EXPECT_EQ(kvtest_callCount("kv_step"), steps);

  kvtest_setRecording(1);
  {
    BatchPtr b = Make(2, 2, true);
    EXPECT_EQ(kvb_step(b.get(), nullptr, 0, 3, 0), 0);
  }
  EXPECT_EQ(kvtest_batchLogSize(), 2);  // kvb_makeBatch, kvb_step
  EXPECT_EQ(kvtest_batchDeleteCount(), 1);
  EXPECT_EQ(kvtest_callCount("kv_step"), steps + 6);
}

std::mutex g_apply_mutex;
std::vector<int> g_applied;
void RecordSim(const kvModel*, kvData*, int sim, void* task) {
  std::lock_guard<std::mutex> lock(g_apply_mutex);
  g_applied.push_back(sim);
  ++*static_cast<std::atomic<int>*>(task);
}

TEST_F(Batch, ApplyRunsTheKernelForTheSelection) {
  BatchPtr b = Make(5, 3, true);
  std::atomic<int> calls{0};
  g_applied.clear();
  EXPECT_EQ(kvb_apply(b.get(), nullptr, 0, RecordSim, &calls, 0), 0);
  EXPECT_EQ(std::multiset<int>(g_applied.begin(), g_applied.end()),
            (std::multiset<int>{0, 1, 2, 3, 4}));
  g_applied.clear();
  const int ids[3] = {4, 1, 4};
  EXPECT_EQ(kvb_apply(b.get(), ids, 3, RecordSim, &calls, 0), 0);
  EXPECT_EQ(std::multiset<int>(g_applied.begin(), g_applied.end()), (std::multiset<int>{1, 4, 4}));
  EXPECT_EQ(kvb_apply(b.get(), ids, 0, RecordSim, &calls, 0), 0);
  EXPECT_EQ(calls.load(), 8);
  EXPECT_THROW(kvb_apply(b.get(), nullptr, 0, RecordSim, &calls, 1), kinevo::EngineError);
}

TEST_F(Batch, CallsFromTwoThreadsRunOneAfterTheOther) {
  for (bool persistent : {false, true}) {
    BatchPtr b = Make(5, 3, persistent);
    auto stepper = [&] {
      for (int k = 0; k < 20; k++) EXPECT_EQ(kvb_step(b.get(), nullptr, 0, 1, 0), 0);
    };
    std::thread t1(stepper), t2(stepper);
    t1.join();
    t2.join();
    for (int sim = 0; sim < 5; sim++)
      EXPECT_DOUBLE_EQ(Row(b.get(), sim)[0], 40 * model_->opt.timestep);
  }
}

TEST_F(Batch, ManyShortCallsOfChangingSizeAllFinish) {
  // Calls of different sizes wake different numbers of workers, and workers go to sleep and
  // are woken in between: a lost wake-up would hang here (or in the deletion).
  for (bool persistent : {true, false}) {
    BatchPtr b = Make(16, 4, persistent);
    const int one[1] = {5}, some[4] = {0, 3, 3, 9};
    int steps5 = 0;
    const int ncall = persistent ? 3000 : 300;
    for (int k = 0; k < ncall; k++) {
      switch (k % 4) {
        case 0:
          ASSERT_EQ(kvb_step(b.get(), nullptr, 0, 0, 0), 0);
          break;
        case 1:
          ASSERT_EQ(kvb_step(b.get(), one, 1, 1, 0), 0);
          steps5++;
          break;
        case 2:
          ASSERT_EQ(kvb_step(b.get(), some, 4, 0, 0), 0);
          break;
        default:
          ASSERT_EQ(kvb_step(b.get(), nullptr, 0, 1, 0), 0);
          steps5++;
          break;
      }
      // Now and then a pause long enough for the workers to go to sleep.
      if (k % 500 == 499) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_NEAR(Row(b.get(), 5)[0], steps5 * model_->opt.timestep, 1e-9);
  }
}

// Kernels of the test below: each counts its calls per simulation; the slow one also spins
// long enough that a call of it wakes several workers.
struct CallCounts {
  std::atomic<int> per_sim[64];
};
void CountCall(const kvModel*, kvData*, int sim, void* task) {
  static_cast<CallCounts*>(task)->per_sim[sim].fetch_add(1, std::memory_order_relaxed);
}
void CountCallSlowly(const kvModel* m, kvData* d, int sim, void* task) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
  while (std::chrono::steady_clock::now() < until) {
  }
  CountCall(m, d, sim, task);
}

TEST_F(Batch, SmallCallsOnTheCallerBetweenLargeCallsRunEveryTaskOnce) {
  // Calls worth one worker run on the calling thread; the workers of a large call before one may
  // still be finishing up or come late. Each call must still run each task exactly once and
  // return only after all of them (the sanitizer build catches a task outliving its call).
  BatchPtr b = Make(64, 8, true);
  for (int k = 0; k < 600; k++) {
    CallCounts counts{};
    const bool large = k % 3 == 0;
    ASSERT_EQ(kvb_apply(b.get(), nullptr, 0, large ? CountCallSlowly : CountCall, &counts, 0), 0);
    for (int sim = 0; sim < 64; sim++) ASSERT_EQ(counts.per_sim[sim].load(), 1) << k << " " << sim;
  }
}

// A kernel whose cost is set by its task, as a ray cast's is by its ray count: each item spins
// for `spin` and notes whether it ran on the thread that made the call.
struct SizedTask {
  std::chrono::nanoseconds spin{0};
  std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> per_sim[64] = {};
  std::atomic<int> on_caller{0};
  std::atomic<int> elsewhere{0};
};
void SpinSized(const kvModel*, kvData*, int sim, void* task_address) {
  auto* task = static_cast<SizedTask*>(task_address);
  const auto until = std::chrono::steady_clock::now() + task->spin;
  while (std::chrono::steady_clock::now() < until) {
  }
  task->per_sim[sim].fetch_add(1, std::memory_order_relaxed);
  (std::this_thread::get_id() == task->caller ? task->on_caller : task->elsewhere)++;
}

TEST_F(Batch, DearCallsOfAKernelMixedWithCheapOnesReachTheWorkers) {
  // The kernel's cost hides in its task, so every call of it is one kind: the cheap calls put
  // the kind on the calling thread, and each dear call must still reach the workers (from the
  // second on: the first comes after cheap calls alone, as a kind's first dear call does).
  for (bool persistent : {true, false}) {
    BatchPtr b = Make(8, 4, persistent);
    for (int k = 0; k < 24; k++) {
      SizedTask task;
      const bool dear = k % 2 == 1;
      task.spin = std::chrono::microseconds(dear ? 400 : 0);
      ASSERT_EQ(kvb_apply(b.get(), nullptr, 0, SpinSized, &task, 0), 0);
      for (int sim = 0; sim < 8; sim++)
        ASSERT_EQ(task.per_sim[sim].load(), 1) << persistent << " " << k << " " << sim;
      if (dear && k > 1) EXPECT_GT(task.elsewhere.load(), 0) << persistent << " call " << k;
    }
  }
}

TEST_F(Batch, ACallCountsTheItemsItsIdListGivesEachSimulation) {
  // Calls over eight simulations once each are cheap; the same simulations named forty times
  // each make eight tasks forty times as dear, which the workers take from the start.
  BatchPtr b = Make(8, 4, true);
  std::vector<int> once, many;
  for (int sim = 0; sim < 8; sim++) once.push_back(sim);
  for (int k = 0; k < 40; k++) many.insert(many.end(), once.begin(), once.end());
  for (int k = 0; k < 6; k++) {
    for (const std::vector<int>* ids : {&once, &once, &many}) {
      SizedTask task;
      task.spin = std::chrono::microseconds(1);
      ASSERT_EQ(kvb_apply(b.get(), ids->data(), int(ids->size()), SpinSized, &task, 0), 0);
      for (int sim = 0; sim < 8; sim++)
        ASSERT_EQ(task.per_sim[sim].load(), int(ids->size()) / 8) << k << " " << sim;
      if (ids == &many) EXPECT_EQ(task.on_caller.load(), 0) << "round " << k;
    }
  }
}

TEST_F(Batch, AForkedChildStepsWithWorkersOfItsOwnAndLeavesTheParents) {
  BatchPtr b = Make(5, 3, true);
  Scatter(b.get());
  ASSERT_EQ(kvb_step(b.get(), nullptr, 0, 10, kvSTAGE_NONE), 0);  // the workers have run
  std::vector<std::vector<kvtNum>> start;
  for (int sim = 0; sim < 5; sim++) start.push_back(Row(b.get(), sim));
  auto stepped_right = [&] {
    if (kvb_step(b.get(), nullptr, 0, 10, kvSTAGE_NONE) != 0) return false;
    for (int sim = 0; sim < 5; sim++) {
      if (Row(b.get(), sim) != ByHand(start[sim].data(), 10)) return false;
    }
    return true;
  };
  // The parent's workers are not in the child: its call would wait for them forever, and
  // joining them at the deletion would reach threads that are not there.
  const int child = kinevo::testing::RunInForkedChild([&] {
    if (!stepped_right()) return 1;
    b.reset();
    return 0;
  });
  EXPECT_EQ(child, 0);
  EXPECT_TRUE(stepped_right());
}

TEST_F(Batch, PropertiesAndDeletion) {
  int deletes = kvtest_batchDeleteCount();
  {
    BatchPtr b = Make(3, 2, true);
    EXPECT_EQ(kvb_nsim(b.get()), 3);
    EXPECT_EQ(kvb_nthread(b.get()), 2);
    EXPECT_EQ(kvb_persistent(b.get()), 1);
    EXPECT_EQ(kvb_nstate(b.get()), kv_stateSize(model_.get(), kvSTATE_FULL));
    EXPECT_NE(kvb_model(b.get()), model_.get());  // a copy
    EXPECT_EQ(kvb_model(b.get())->nq, model_->nq);
    int last = kvtest_batchLogSize() - 1;
    EXPECT_STREQ(kvtest_batchLogCall(last), "kvb_makeBatch");
    EXPECT_EQ(kvtest_batchLogValue(last, "nthread"), 2);
    EXPECT_EQ(kvtest_batchLogValue(last, "persistent"), 1);
    BatchPtr defaults = Make(1);
    EXPECT_GE(kvb_nthread(defaults.get()), 1);
    EXPECT_EQ(kvb_persistent(defaults.get()), 0);
  }
  kvb_deleteBatch(nullptr);
  EXPECT_EQ(kvtest_batchDeleteCount(), deletes + 2);
}

}  // namespace
