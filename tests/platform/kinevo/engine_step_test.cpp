// Stepping, state, callback slots and the warning counters.
#include "tests/platform/kinevo/engine_fixture.h"

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace kinevo::testing;

// Adds nothing to EngineTest; it gives the tests below their own suite name.
class StepTest : public EngineTest {};

TEST_F(StepTest, PendulumAccelerationMatchesGravity) {
  ModelPtr m = LoadModel("fixture_pendulum.json");
  DataPtr d(kv_makeData(m.get()));
  // a point mass 1 m below a hinge about y, turned by theta: qacc = -g sin(theta) / l
  for (double theta : {0.0, 0.3, 1.5707963267948966, -1.0}) {
    // The angle is written straight into qpos and kv_forward only evaluates it, so no integration
    // error enters the comparison. At theta = pi/2 the expected acceleration is the full -9.81, at
    // 0 it is 0.
    d->qpos[0] = theta;
    d->qvel[0] = 0;
    kv_forward(m.get(), d.get());
    EXPECT_NEAR(d->qacc[0], -9.81 * std::sin(theta), 1e-9) << theta;
    EXPECT_NEAR(d->sensordata[0], theta, 1e-15);
  }
}

TEST_F(StepTest, StepsAreDeterministicAndStateRoundTrips) {
  ModelPtr m = LoadModel("sample.json");
  DataPtr a(kv_makeData(m.get())), b(kv_makeData(m.get()));
  kv_resetDataKeyframe(m.get(), a.get(), 0);
  kv_resetDataKeyframe(m.get(), b.get(), 0);
  // The controls are 0.3, 0.6, 0.9 and so on, the same in both data, so the two runs differ in
  // nothing but their memory.
  for (int i = 0; i < m->nu; ++i) a->ctrl[i] = b->ctrl[i] = 0.3 * (i + 1);
  for (int i = 0; i < 200; ++i) {
    kv_step(m.get(), a.get());
    kv_step(m.get(), b.get());
  }
  // memcmp asks for identical bits, which is stricter than a tolerance: even 0.0 against -0.0
  // would fail.
  EXPECT_EQ(std::memcmp(a->qpos, b->qpos, sizeof(kvtNum) * static_cast<size_t>(m->nq)), 0);
  // Time is compared with a tolerance, because adding the timestep 200 times rounds differently
  // from one multiplication.
  EXPECT_NEAR(a->time, 200 * m->opt.timestep, 1e-12);
  // the free body fell under gravity
  EXPECT_LT(a->qpos[5], 1.0);

  int n = kv_stateSize(m.get(), kvSTATE_FULL);
  // Written as a sum of the model's counts, with 1 for the time, so that it keeps holding when the
  // sample model changes size.
  EXPECT_EQ(n, 1 + m->nq + m->nv + m->na + m->nv + m->nu + m->nv + 6 * m->nbody);
  std::vector<kvtNum> saved(static_cast<size_t>(n)), later(static_cast<size_t>(n));
  kv_getState(m.get(), a.get(), saved.data(), kvSTATE_FULL);
  // These steps carry a away from the saved state. Without them the comparison below would pass
  // even if kv_setState did nothing. Meanwhile b stays at step 200.
  for (int i = 0; i < 30; ++i) kv_step(m.get(), a.get());
  kv_setState(m.get(), a.get(), saved.data(), kvSTATE_FULL);
  kv_getState(m.get(), a.get(), later.data(), kvSTATE_FULL);
  EXPECT_EQ(saved, later);
  // stepping on from the restored state repeats the same trajectory
  for (int i = 0; i < 30; ++i) {
    kv_step(m.get(), a.get());
    kv_step(m.get(), b.get());
  }
  // b was never saved or restored, so equal bits here show that the state vector carries
  // everything the next 30 steps depend on. Both data now stand at step 230 of the same
  // trajectory.
  EXPECT_EQ(std::memcmp(a->qpos, b->qpos, sizeof(kvtNum) * static_cast<size_t>(m->nq)), 0);
}

TEST_F(StepTest, StateComponentsComeInBitOrder) {
  ModelPtr m = LoadModel("sample.json");
  DataPtr d(kv_makeData(m.get()));
  d->time = 7;
  // Controls of 10, 11 and so on cannot be mistaken for the time of 7, so s[0] and s[1] reveal the
  // order of the components.
  for (int i = 0; i < m->nu; ++i) d->ctrl[i] = 10 + i;
  std::vector<kvtNum> s(static_cast<size_t>(kv_stateSize(m.get(), kvSTATE_TIME | kvSTATE_CTRL)));
  ASSERT_EQ(s.size(), 1u + static_cast<size_t>(m->nu));
  kv_getState(m.get(), d.get(), s.data(), kvSTATE_TIME | kvSTATE_CTRL);
  EXPECT_EQ(s[0], 7);
  EXPECT_EQ(s[1], 10);
  // A component the model has none of takes no room, and neither does an empty signature.
  EXPECT_EQ(kv_stateSize(m.get(), kvSTATE_MOCAP_POS), 0);
  EXPECT_EQ(kv_stateSize(m.get(), 0), 0);
  // a signature beyond the 15 components is an error, and nothing is written
  kvtNum guard = 123;
  // 0x8000 is bit 15, the first one past bits 0 to 14. The buffer is a single number, so a write
  // at its start would show in guard.
  EXPECT_THROW(kv_getState(m.get(), d.get(), &guard, 0x8000), kinevo::EngineError);
  EXPECT_EQ(guard, 123);
}

TEST_F(StepTest, ResetCtrlAndKeyframes) {
  ModelPtr m = LoadModel("sample.json");
  DataPtr d(kv_makeData(m.get()));
  for (int i = 0; i < m->nu; ++i) d->ctrl[i] = 1;
  kv_resetCtrl(m.get(), d.get());
  for (int i = 0; i < m->nu; ++i) EXPECT_EQ(d->ctrl[i], 0);
  kv_resetDataKeyframe(m.get(), d.get(), 0);
  // 0.8 comes from keyframe 0 in sample.json and has to change along with it.
  EXPECT_EQ(d->qpos[0], 0.8);
  kv_resetDataKeyframe(m.get(), d.get(), 5);  // out of range: a plain reset
  EXPECT_EQ(d->qpos[0], m->qpos0[0]);
  kv_resetDataKeyframe(m.get(), d.get(), -1);
  EXPECT_EQ(d->qpos[0], m->qpos0[0]);
}

TEST_F(StepTest, SolverStatisticsAreCopiedAndResetWithTheirData) {
  ModelPtr m = LoadModel("sample.json");
  DataPtr a(kv_makeData(m.get())), b(kv_makeData(m.get()));
  // The table is flat, with kvNSOLVER entries for each of kvNISLAND islands. Checking its first
  // and last entries catches a copy or reset that covers only the first island.
  const int last = kvNISLAND * kvNSOLVER - 1;
  EXPECT_EQ(a->solver[last].nupdate, 0);
  a->solver[0].improvement = 0.5;
  a->solver[last].nupdate = 7;
  ASSERT_EQ(kv_copyData(b.get(), m.get(), a.get()), b.get());
  EXPECT_NE(b->solver, a->solver);  // each data keeps its own table
  EXPECT_EQ(b->solver[0].improvement, 0.5);
  EXPECT_EQ(b->solver[last].nupdate, 7);
  kv_resetData(m.get(), a.get());
  EXPECT_EQ(a->solver[0].improvement, 0);
  EXPECT_EQ(a->solver[last].nupdate, 0);
  // Resetting a must not reach the copy, which would happen if the two shared one table.
  EXPECT_EQ(b->solver[last].nupdate, 7);
}

TEST_F(StepTest, ActuatorsPushTheirJoints) {
  ModelPtr m = LoadModel("sample.json");
  DataPtr d(kv_makeData(m.get()));
  d->ctrl[0] = 5;  // clamped to the range [-2, 2]
  kv_forward(m.get(), d.get());
  EXPECT_EQ(d->actuator_force[0], 2);
  // The joint is looked up by name and its dof through jnt_dofadr, so reordering the joints in the
  // sample does not break this. The joint receives the clamped force of 2 unscaled.
  EXPECT_EQ(d->qfrc_actuator[m->jnt_dofadr[kv_name2id(m.get(), kvOBJ_JOINT, "swing")]], 2);
  // the filter actuator moves its activation toward the control
  d->ctrl[2] = 1;
  kv_step(m.get(), d.get());
  EXPECT_GT(d->act[0], 0);
}

// Records which slots fired and on which thread.
struct Fired {
  int passive = 0, control = 0, contactfilter = 0, sensor = 0, time = 0, dyn = 0, gain = 0, bias = 0;
  // -1 means that the sensor slot has not fired yet.
  int sensor_stage = -1;
};
// Each thread starts with its own null pointer, and the callbacks dereference it unchecked. A
// thread must therefore point it at a Fired before it makes an engine call that can fire a slot.
static thread_local Fired* fired = nullptr;
// Kept apart from the main thread's counters, so that a callback running on the wrong thread shows
// up in the wrong object.
static Fired worker_fired;

TEST_F(StepTest, EverySlotFiresDuringAStep) {
  Fired here;
  fired = &here;
  // The callbacks capture nothing, so that they can convert to plain function pointers, and find
  // their counters through fired instead.
  kvcb_passive = [](const kvModel*, kvData*) { ++fired->passive; };
  kvcb_control = [](const kvModel*, kvData* d) {
    ++fired->control;
    d->ctrl[0] = 1;
  };
  kvcb_contactfilter = [](const kvModel*, kvData*, int, int) {
    ++fired->contactfilter;
    return 0;
  };
  kvcb_sensor = [](const kvModel*, kvData* d, int stage) {
    ++fired->sensor;
    fired->sensor_stage = stage;
    d->sensordata[1] = 42;
  };
  // Returns 1, 2, 3 and so on, so the engine sees a clock that always moves forward.
  kvcb_time = []() -> kvtNum { return ++fired->time; };
  // The comma operator counts the call and then returns the constant, here and in the two
  // callbacks below.
  kvcb_act_dyn = [](const kvModel*, const kvData*, int) -> kvtNum { return ++fired->dyn, 2.0; };
  kvcb_act_gain = [](const kvModel*, const kvData*, int) -> kvtNum { return ++fired->gain, 3.0; };
  kvcb_act_bias = [](const kvModel*, const kvData*, int) -> kvtNum { return ++fired->bias, 0.5; };

  ModelPtr pendulum = LoadModel("fixture_pendulum.json");
  DataPtr d(kv_makeData(pendulum.get()));
  // The force is computed from the activation as it stands before the step integrates it: 3 * 2 +
  // 0.5 = 6.5. The 2.0 from the dyn callback appears in act_dot and does not change that force.
  d->act[0] = 2;
  kv_step(pendulum.get(), d.get());
  EXPECT_EQ(here.passive, 1);
  EXPECT_EQ(here.control, 1);
  EXPECT_EQ(here.sensor, 1);
  // One call in total, at this stage, means that the slot was not fired for other stages during
  // the step.
  EXPECT_EQ(here.sensor_stage, kvSTAGE_ACC);
  EXPECT_EQ(d->sensordata[1], 42);
  EXPECT_EQ(here.dyn, 1);
  EXPECT_EQ(here.gain, 1);
  EXPECT_EQ(here.bias, 1);
  EXPECT_EQ(d->actuator_force[0], 3.0 * 2 + 0.5);  // gain * act + bias
  EXPECT_EQ(d->act_dot[0], 2.0);
  // Only a lower bound, since timing an interval takes a reading at each end and the number of
  // intervals is not this test's concern.
  EXPECT_GE(here.time, 2);
  EXPECT_EQ(d->timer[kvTIMER_STEP].number, 1);
  EXPECT_EQ(d->timer[kvTIMER_FORWARD].number, 1);

  // the contact filter sees candidate pairs: the sample's bodies over its floor
  ModelPtr sample = LoadModel("sample.json");
  DataPtr ds(kv_makeData(sample.get()));
  kv_forward(sample.get(), ds.get());
  EXPECT_EQ(here.contactfilter, 0);  // everything hangs clear of the floor
  int ball = kv_name2id(sample.get(), kvOBJ_JOINT, "float");
  // A free joint's qpos begins with x, y, z, so an offset of 2 is the height.
  ds->qpos[sample->jnt_qposadr[ball] + 2] = 0.05;  // the free ball touches the floor
  kv_forward(sample.get(), ds.get());
  EXPECT_EQ(here.contactfilter, 1);
  // The sample's kv_forward calls may have raised the count as well, so it is noted here rather
  // than assumed to be 1.
  int control_here = here.control;

  // the same step on a new native thread fires there
  std::thread worker([&] {
    // This must come before the step, because the new thread's own pointer is still null.
    fired = &worker_fired;
    kv_step(pendulum.get(), d.get());
  });
  // The join orders the worker's writes before the reads below and before any further use of d.
  worker.join();
  EXPECT_EQ(worker_fired.control, 1);
  EXPECT_EQ(worker_fired.passive, 1);
  EXPECT_EQ(here.control, control_here);
  // here goes out of scope with this test, so the pointer must not outlive it.
  fired = nullptr;
}

TEST_F(StepTest, FireKnobRunsEachSlotOnANewThread) {
  const char* slots[] = {"kvu_user_warning", "kvu_user_malloc", "kvu_user_free", "kvcb_passive",
                         "kvcb_control", "kvcb_contactfilter", "kvcb_sensor", "kvcb_time",
                         "kvcb_act_dyn", "kvcb_act_gain", "kvcb_act_bias"};
  ModelPtr m = LoadModel("fixture_pendulum.json");
  DataPtr d(kv_makeData(m.get()));
  // kvtest_fire returns 1 for an empty slot, 0 once it has fired a callback and -1 for an unknown
  // name. This loop needs every slot to be empty when the test starts.
  for (const char* slot : slots) EXPECT_EQ(kvtest_fire(slot, m.get(), d.get(), 0, 1, nullptr), 1) << slot;
  kvu_user_warning = kvtest_cb_user_warning;
  kvu_user_malloc = kvtest_cb_user_malloc;
  kvu_user_free = kvtest_cb_user_free;
  kvcb_passive = kvtest_cb_passive;
  kvcb_control = kvtest_cb_control;
  kvcb_contactfilter = kvtest_cb_contactfilter;
  kvcb_sensor = kvtest_cb_sensor;
  kvcb_time = kvtest_cb_time;
  kvcb_act_dyn = kvtest_cb_act_dyn;
  kvcb_act_gain = kvtest_cb_act_gain;
  kvcb_act_bias = kvtest_cb_act_bias;
  for (const char* slot : slots) {
    double result = -1;
    EXPECT_EQ(kvtest_fire(slot, m.get(), d.get(), 0, 1, &result), 0) << slot;
    EXPECT_GE(kvtest_callbackCount(slot), 1) << slot;
  }
  EXPECT_EQ(kvtest_fire("kvcb_nothing", m.get(), d.get(), 0, 0, nullptr), -1);
}

TEST_F(StepTest, UnstableStateWarnsAndResets) {
  ModelPtr m = LoadModel("fixture_pendulum.json");
  DataPtr d(kv_makeData(m.get()));
  // Static, because a lambda without captures cannot reach a local variable. It is zeroed
  // separately so that a repeated run in the same process starts from 0.
  static int warnings = 0;
  warnings = 0;
  kvu_user_warning = [](const char*) { ++warnings; };
  d->qvel[0] = NAN;
  // A nonzero time makes the reset visible. The step that finds the NaN does not advance
  // afterwards: the time ends at exactly 0, not at one timestep.
  d->time = 3;
  kv_step(m.get(), d.get());
  EXPECT_EQ(warnings, 1);
  EXPECT_EQ(d->warning[kvWARN_BADQVEL].number, 1);
  EXPECT_EQ(d->time, 0);  // reset
  EXPECT_EQ(d->qvel[0], 0);
}

TEST_F(StepTest, UserAllocatorsReleaseTheirOwnBlocks) {
  static int frees = 0;
  frees = 0;
  kvu_user_malloc = [](size_t n) { return std::malloc(n); };
  kvu_user_free = [](void* p) {
    ++frees;
    std::free(p);
  };
  void* block = kvu_malloc(64);
  // the slots change while the block lives: it still goes back through the allocator it came from
  kvu_user_malloc = nullptr;
  kvu_user_free = nullptr;
  kvu_free(block);
  EXPECT_EQ(frees, 1);
  static int later_frees;
  later_frees = 0;
  // The reverse case: this block is made while both slots are empty, so the free callback
  // installed afterwards must not receive it.
  void* plain = kvu_malloc(16);
  kvu_user_free = [](void* p) {
    ++later_frees;
    std::free(p);
  };
  kvu_free(plain);
  EXPECT_EQ(later_frees, 0);
}

TEST_F(StepTest, DataOfAnotherModelIsRefusedBeforeAnyAccess) {
  ModelPtr small = LoadModel("fixture_pendulum.json");
  ModelPtr big = LoadModel("sample.json");
  DataPtr d(kv_makeData(small.get()));
  // Sized for the big model, so the buffer is large enough for the signature and the mismatched
  // data is the only reason for a refusal.
  std::vector<kvtNum> state(static_cast<size_t>(kv_stateSize(big.get(), kvSTATE_FULL)), 0);
  EXPECT_THROW(kv_step(big.get(), d.get()), kinevo::EngineError);
  EXPECT_THROW(kv_forward(big.get(), d.get()), kinevo::EngineError);
  EXPECT_THROW(kv_resetDataKeyframe(big.get(), d.get(), 0), kinevo::EngineError);
  EXPECT_THROW(kv_getState(big.get(), d.get(), state.data(), kvSTATE_FULL), kinevo::EngineError);
  EXPECT_THROW(kv_copyData(nullptr, big.get(), d.get()), kinevo::EngineError);
  // in the returning mode the calls give up without touching the data
  kvu_setErrorMode(kvERRMODE_RETURN);
  // A marker: a step would raise it and the all-zero state would set it to 0.
  d->time = 1;
  kv_step(big.get(), d.get());
  kv_setState(big.get(), d.get(), state.data(), kvSTATE_FULL);
  EXPECT_EQ(d->time, 1);
  // Five refusals that threw and two that returned make 7.
  EXPECT_GE(kvtest_errorCount(), 7);
  // a copy of the model fits the data
  ModelPtr copy(kv_copyModel(nullptr, small.get()));
  // The error mode is still the returning one, so a refusal would not throw; only the advancing
  // time shows that the step ran.
  kv_step(copy.get(), d.get());
  EXPECT_GT(d->time, 1);
}

TEST_F(StepTest, CoupledChainConservesEnergy) {
  // An undamped double pendulum with a ball-jointed third link: the mass matrix couples every
  // dof, so a wrong entry shows up as energy drift.
  const char* json = R"({
    "option": {"timestep": 0.0002, "enableflags": 2},
    "worldbody": {"bodies": [{"pos": [0, 0, 2],
      "joints": [{"type": "hinge", "axis": [0, 1, 0]}],
      "inertial": {"mass": 1, "pos": [0, 0, -0.5], "diaginertia": [0.02, 0.03, 0.01]},
      "bodies": [{"pos": [0, 0, -1],
        "joints": [{"type": "hinge", "axis": [1, 0, 0]}],
        "inertial": {"mass": 0.5, "pos": [0.1, 0, -0.4], "diaginertia": [0.01, 0.02, 0.015]},
        "bodies": [{"pos": [0, 0, -0.8],
          "joints": [{"type": "ball"}],
          "inertial": {"mass": 0.3, "pos": [0, 0.1, -0.2], "diaginertia": [0.004, 0.005, 0.006]}}]}]}]}
  })";
  char error[256] = "";
  ModelPtr m(kv_parseModel(json, error, sizeof(error)));
  ASSERT_TRUE(m) << error;
  DataPtr d(kv_makeData(m.get()));
  // The two hinges take qpos[0] and qpos[1], and the ball's quaternion follows. Among the
  // velocities the ball has three entries from index 2, so the last link starts out spinning about
  // two axes.
  d->qpos[0] = 1.0;
  d->qpos[1] = -0.7;
  d->qvel[2] = 2.0;
  d->qvel[3] = -1.0;
  kv_forward(m.get(), d.get());
  double start = d->energy[0] + d->energy[1];
  double swing = 0;
  // 5000 steps of 0.0002 cover one second.
  for (int i = 0; i < 5000; ++i) {
    kv_step(m.get(), d.get());
    swing = std::max(swing, std::fabs(d->energy[1]));
  }
  // Evaluates the energy at the final state, so that end is taken in the same way as start.
  kv_forward(m.get(), d.get());
  double end = d->energy[0] + d->energy[1];
  EXPECT_GT(swing, 1.0);  // it really moved
  // The bound scales with the motion, since the total depends on where potential energy is counted
  // from. A peak of 5 would allow a drift of 0.05.
  EXPECT_NEAR(end, start, 0.01 * swing);
}
