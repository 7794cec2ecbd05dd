#include "studio/ux/step_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "studio/ux/steady_clock.h"
#include "tests/studio/ux/step_engine_fixture.h"

namespace kinevo::studio {
namespace {

using Status = StepControl::Status;
using PauseState = StepControl::PauseState;

class StepControlTest : public kinevo::testing::StepEngineFixture {
 protected:
  // Advances the fake clock by `ms` and makes one call; returns the steps it took.
  int AdvanceAfter(StepControl& control, double ms, Status expected = Status::OK) {
    now_ += static_cast<int64_t>(ms * kMs);
    const double t0 = d_->time;
    EXPECT_EQ(control.Advance(m_.get(), d_.get()), expected);
    return StepsSince(t0);
  }
};

TEST_F(StepControlTest, ConstructionInstallsTheMillisecondTimer) {
  const kvfTime previous = kvcb_time;
  kvcb_time = nullptr;
  StepControl control(FakeClock());
  ASSERT_EQ(kvcb_time, &SteadyClockMilliseconds);
  const double first = kvcb_time();
  EXPECT_GE(first, 0.0);
  EXPECT_GE(kvcb_time(), first);
  kvcb_time = nullptr;
  StepControl with_steady_clock;
  EXPECT_EQ(kvcb_time, &SteadyClockMilliseconds);
  EXPECT_GT(with_steady_clock.clock(), 0);
  kvcb_time = previous;

  EXPECT_EQ(control.speed, 100.0f);
  EXPECT_EQ(control.speed_measured, -1.0f);
  EXPECT_TRUE(control.resync);
  EXPECT_EQ(control.sync_clock, 0);
  EXPECT_EQ(control.misalign_tolerance, 0.1);
  EXPECT_EQ(control.pause_state, PauseState::UNPAUSED);
  EXPECT_FALSE(control.single_step);
  EXPECT_EQ(control.noise_scale, 0.0);
}

TEST_F(StepControlTest, NullModelOrDataChangesNothing) {
  StepControl control(FakeClock());
  control.RequestSingleStep();
  EXPECT_EQ(control.Advance(nullptr, d_.get()), Status::OK);
  EXPECT_EQ(control.Advance(m_.get(), nullptr), Status::OK);
  EXPECT_TRUE(control.resync);
  EXPECT_TRUE(control.single_step);
  EXPECT_EQ(d_->time, 0.0);
  EXPECT_EQ(engine_calls_, 0);
}

TEST_F(StepControlTest, FirstCallTakesOneStepThenPacesAgainstTheClock) {
  StepControl control(FakeClock());
  EXPECT_EQ(AdvanceAfter(control, 0), 1);
  EXPECT_EQ(control.speed_measured, -1.0f) << "no measurement on an out-of-sync call";
  EXPECT_EQ(control.sync_clock, now_);
  EXPECT_EQ(control.sync_sim_time, 0.0);
  EXPECT_FALSE(control.resync);

  // The simulation (0.002 s) is ahead of the clock (0 s): no step.
  EXPECT_EQ(AdvanceAfter(control, 0), 0);
  // 10.5 ms of wall clock at 100 %: steps until 0.012 s.
  EXPECT_EQ(AdvanceAfter(control, 10.5), 5);
  EXPECT_FLOAT_EQ(control.speed_measured, static_cast<float>(100.0 / (0.0105 / 0.002)));
}

TEST_F(StepControlTest, SlowMotionWaitsForTwiceTheWallClock) {
  StepControl control(FakeClock());
  control.SetSpeed(50);
  EXPECT_EQ(AdvanceAfter(control, 0), 1);
  // After 19 ms at 50 %, the simulation catches up at 0.01 s past the sync point...
  EXPECT_EQ(AdvanceAfter(control, 19), 4);
  EXPECT_NEAR(d_->time - control.sync_sim_time, 0.01, 1e-12);
  // ...and takes no step until 0.02 s of wall clock have passed.
  EXPECT_EQ(AdvanceAfter(control, 0.9), 0);
  EXPECT_EQ(AdvanceAfter(control, 0.2), 1);
  EXPECT_NEAR(control.speed_measured, 100.0 / (0.0201 / 0.010), 1e-3);
}

// What the measured speed reads against the speed the simulation really runs at (simulation time
// over wall time), for frames that come at a few patterns of gaps. The reading is taken once per
// call, at its first check that finds the simulation behind: the simulation time since the last
// sync point over the wall time since it. Calls that start more than 0.1 s off take a new sync
// point, one step, and no reading.
TEST_F(StepControlTest, MeasuredSpeedAgainstTheSpeedReachedForGapPatterns) {
  struct Case {
    const char* name;
    std::vector<double> gaps_ms;  // repeated in turn
    float reading;                // get_speed_measured() after the last call
    float reading_tolerance;
    double reached;  // percent of real time
    double reached_tolerance;
  };
  const std::vector<Case> cases = {
      // Frames that keep up: the reading follows the speed reached, a frame's gap behind.
      {"steady fast", {16}, 99.0f, 1.0f, 100.0, 0.5},
      // Every call starts more than 0.1 s off: one 2 ms step each, and no reading at all.
      {"steady slow", {200}, -1.0f, 0.0f, 1.0, 0.01},
      // A slow frame's call takes a new sync point and one step; the next fast frame's call
      // reads that one step over its 50 ms gap (4 %), then catches up on the 50 ms. The
      // simulation runs at a quarter of real time.
      {"alternating", {150, 50}, 4.0f, 0.01f, 25.0, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kv_resetData(m_.get(), d_.get());
    StepControl control(FakeClock());
    AdvanceAfter(control, 0);
    const int64_t wall_start = now_;
    const double sim_start = d_->time;
    for (int call = 0; call < 100; ++call) {
      AdvanceAfter(control, c.gaps_ms[call % c.gaps_ms.size()]);
    }
    const double reached =
        100.0 * (d_->time - sim_start) / (static_cast<double>(now_ - wall_start) / 1e9);
    EXPECT_NEAR(control.GetSpeedMeasured(), c.reading, c.reading_tolerance);
    EXPECT_NEAR(reached, c.reached, c.reached_tolerance);
  }
}

TEST_F(StepControlTest, PausedCallsRecomputeWithoutStepping) {
  StepControl control(FakeClock());
  EXPECT_EQ(AdvanceAfter(control, 0), 1);
  control.SetPauseState(PauseState::NORMAL_PAUSED);
  for (int i = 0; i < 3; ++i) {
    control.resync = false;
    const int calls = engine_calls_;
    EXPECT_EQ(AdvanceAfter(control, 100, Status::PAUSED), 0);
    EXPECT_EQ(engine_calls_, calls + 1) << "one forward pass per paused call";
    EXPECT_TRUE(control.resync);
  }

  // A requested single step runs once and is consumed; the pause stays.
  control.RequestSingleStep();
  EXPECT_EQ(AdvanceAfter(control, 100), 1);
  EXPECT_FALSE(control.single_step);
  EXPECT_EQ(control.GetPauseState(), PauseState::NORMAL_PAUSED);
  EXPECT_EQ(AdvanceAfter(control, 100, Status::PAUSED), 0);

  // Time spent paused is never caught up: resuming takes a new sync point and one step.
  control.SetPauseState(PauseState::UNPAUSED);
  EXPECT_EQ(AdvanceAfter(control, 5000), 1);
  EXPECT_EQ(control.sync_clock, now_);
  EXPECT_EQ(AdvanceAfter(control, 10.5), 5);
}

TEST_F(StepControlTest, SingleStepRequestWaitsForAPause) {
  StepControl control(FakeClock());
  control.RequestSingleStep();
  EXPECT_EQ(AdvanceAfter(control, 0), 1);
  EXPECT_TRUE(control.single_step) << "running calls leave the request alone";
  EXPECT_TRUE(control.ConsumeSingleStepRequest());
  EXPECT_FALSE(control.ConsumeSingleStepRequest());
}

TEST_F(StepControlTest, FallingBehindStaysWithinTheBudgetThenResynchronises) {
  StepControl control(FakeClock());
  step_cost_ = 5 * kMs;  // each step costs more wall clock than the 2 ms it simulates
  EXPECT_EQ(AdvanceAfter(control, 0), 1);

  bool resynchronised = false;
  for (int call = 0; call < 40 && !resynchronised; ++call) {
    const double behind =
        static_cast<double>(now_ - control.sync_clock) / 1e9 - (d_->time - control.sync_sim_time);
    const int64_t start = now_;
    const int steps = AdvanceAfter(control, 0);
    if (behind > control.misalign_tolerance) {
      EXPECT_EQ(steps, 1) << "an out-of-sync call takes exactly one step";
      EXPECT_EQ(control.sync_clock, start);
      resynchronised = true;
    } else {
      // Steps start at 0, 5 and 10 ms; at 15 ms the 11,999,999 ns budget is spent.
      EXPECT_EQ(steps, 3) << "call " << call;
      EXPECT_EQ(now_ - start, 15 * kMs);
    }
  }
  EXPECT_TRUE(resynchronised);
}

TEST_F(StepControlTest, LargeMisalignmentResynchronises) {
  StepControl control(FakeClock());
  EXPECT_EQ(AdvanceAfter(control, 0), 1);
  const double before = d_->time;
  EXPECT_EQ(AdvanceAfter(control, 500), 1);
  EXPECT_EQ(control.sync_clock, now_);
  EXPECT_EQ(control.sync_sim_time, before);
}

TEST_F(StepControlTest, SpeedIsClampedAndAChangeResynchronises) {
  StepControl control(FakeClock());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::pair<float, float>> clamps = {
      {0.0f, 0.1f},     {-5.0f, 0.1f},  {0.05f, 0.1f}, {250.0f, 100.0f},
      {100.5f, 100.0f}, {37.0f, 37.0f}, {nan, 0.1f},   {100.0f, 100.0f}};
  for (const auto& [given, stored] : clamps) {
    control.SetSpeed(given);
    EXPECT_EQ(control.GetSpeed(), stored) << "given " << given;
  }

  control.resync = false;
  control.SetSpeed(37);
  EXPECT_TRUE(control.resync);
  control.resync = false;
  control.SetSpeed(37);
  EXPECT_FALSE(control.resync) << "the same value twice re-arms only once";

  // A change mid-run: the next call takes one step, however far the clock has run.
  control.SetSpeed(100);
  EXPECT_EQ(AdvanceAfter(control, 0), 1);
  EXPECT_EQ(AdvanceAfter(control, 10.5), 5);
  control.SetSpeed(50);
  EXPECT_EQ(AdvanceAfter(control, 30), 1);
  EXPECT_EQ(AdvanceAfter(control, 20.1), 5) << "paced at the new speed";
  control.ForceSync();
  EXPECT_EQ(AdvanceAfter(control, 30), 1);
}

TEST_F(StepControlTest, TimeGoingBackwardsIsAnAutomaticReset) {
  StepControl control(FakeClock());
  EXPECT_EQ(AdvanceAfter(control, 0), 1);
  int steps = 0;
  on_step_ = [&steps](kvData* d) {
    if (++steps == 3) d->time = -1.0;  // the engine resets in the middle of an in-sync loop
  };
  const int calls = engine_calls_;
  now_ += 20 * kMs;
  EXPECT_EQ(control.Advance(m_.get(), d_.get()), Status::AUTO_RESET);
  EXPECT_EQ(engine_calls_, calls + 3) << "reported at once, in the middle of the loop";
  EXPECT_LT(d_->time, 0.0);

  // While the engine does not reset by itself, a backwards step is not reported.
  m_->opt.disableflags |= kvDSBL_AUTORESET;
  steps = 0;
  step_cost_ = 1 * kMs;
  control.ForceSync();
  AdvanceAfter(control, 0);
  now_ += 20 * kMs;
  EXPECT_EQ(control.Advance(m_.get(), d_.get()), Status::OK);
  EXPECT_GT(steps, 3);
}

TEST_F(StepControlTest, DivergencePausesOnlyWhileTheEngineDoesNotReset) {
  for (int warning : {kvWARN_BADQPOS, kvWARN_BADQVEL, kvWARN_BADQACC}) {
    kv_resetData(m_.get(), d_.get());
    StepControl control(FakeClock());
    d_->warning[warning].number = 1;

    m_->opt.disableflags = 0;
    EXPECT_EQ(AdvanceAfter(control, 0), 1) << "the engine resets by itself: nothing to report";

    m_->opt.disableflags = kvDSBL_AUTORESET;
    EXPECT_EQ(AdvanceAfter(control, 10.5, Status::DIVERGED), 1);
    EXPECT_EQ(control.GetPauseState(), PauseState::NORMAL_PAUSED);
    EXPECT_EQ(AdvanceAfter(control, 10, Status::PAUSED), 0);
    control.RequestSingleStep();
    EXPECT_EQ(AdvanceAfter(control, 10, Status::DIVERGED), 1) << "every single step again";
    EXPECT_EQ(d_->warning[warning].number, 1) << "the counts stay as the engine left them";
  }
  m_->opt.disableflags = 0;
}

TEST_F(StepControlTest, DivergenceInTheMiddleOfACall) {
  StepControl control(FakeClock());
  m_->opt.disableflags = kvDSBL_AUTORESET;
  EXPECT_EQ(AdvanceAfter(control, 0), 1);
  int steps = 0;
  on_step_ = [&steps](kvData* d) {
    if (++steps == 3) d->warning[kvWARN_BADQACC].number = 1;
  };
  EXPECT_EQ(AdvanceAfter(control, 20.5, Status::DIVERGED), 3);
  m_->opt.disableflags = 0;
}

TEST_F(StepControlTest, ControlsGetNoiseOnlyWhileTheScaleIsPositive) {
  StepControl control(FakeClock());
  m_->actuator_ctrllimited[0] = 1;
  m_->actuator_ctrlrange[0] = 2.0;
  m_->actuator_ctrlrange[1] = 4.0;
  const std::vector<double> start = {0.3, -2.0, 7.0, 1.0};
  std::copy(start.begin(), start.end(), d_->ctrl);
  AdvanceAfter(control, 0);
  AdvanceAfter(control, 20.5);
  EXPECT_EQ(std::vector<double>(d_->ctrl, d_->ctrl + 4), start);

  // White noise far larger than the range: the limited control ends on a bound.
  control.SetNoiseParameters(1e6f, 0.0f);
  AdvanceAfter(control, 10.5);
  EXPECT_TRUE(d_->ctrl[0] == 2.0 || d_->ctrl[0] == 4.0) << d_->ctrl[0];
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(d_->ctrl[i]));
}

TEST_F(StepControlTest, NoiseParametersAreStoredAsGiven) {
  StepControl control(FakeClock());
  control.SetNoiseParameters(0.1f, 0.3f);
  EXPECT_EQ(control.noise_scale, static_cast<double>(0.1f));
  EXPECT_EQ(control.noise_rate, static_cast<double>(0.3f));
  control.SetNoiseParameters(0.5f, -1.0f);
  EXPECT_EQ(control.noise_rate, -1.0);
}

}  // namespace
}  // namespace kinevo::studio
