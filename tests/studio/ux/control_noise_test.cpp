/*
 * Checks that control noise pulls actuator controls towards the middle of their range, respects
 * limits and copes with unusable settings. The first test covers the retention factor alone, the
 * share of the old value that survives a step. The fixture then builds a small model and its data,
 * and the other tests write controls or settings into them, call ApplyControlNoise and inspect the
 * resulting control vector. Expected values are exact or bounds-based, so no test depends on a
 * particular random draw.
 */
#include "studio/ux/control_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/studio/ux/step_engine_fixture.h"

namespace kinevo::studio {
namespace {

TEST(NoiseRetentionTest, StaysWithinZeroAndOne) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double timestep, noise_rate, retention;
  };
  const Case cases[] = {
      {0.002, 0.5, std::exp(-0.004)},
      {0.002, 0.0, 0.0},   // white noise
      {0.002, -0.5, 0.0},  // a negative rate would give exp(+x) > 1
      {0.0, 0.0, 0.0},     // 0 / 0
      {0.0, 0.5, 1.0},     // no time passes: the controls keep their value
      {-0.002, 0.5, 1.0},
      {nan, 0.5, 1.0},
      {0.002, nan, 0.0},
      {0.002, inf, 1.0},
  };
  for (const Case& c : cases) {
    // Exact equality also rejects a NaN result, since NaN equals nothing. The rate decides first:
    // with both inputs 0 the retention is 0, not the 1 that a zero timestep gives otherwise.
    EXPECT_EQ(NoiseRetention(c.timestep, c.noise_rate), c.retention)
        << "timestep " << c.timestep << " rate " << c.noise_rate;
  }
}

// Actuator 0 drives control 0, limited to [2, 4]; actuator 1 drives controls 1 and 2, limited to
// [10, 12]; actuator 2 drives control 3 with a limited byte of 2, which does not count as limited.
// Control 4 belongs to no actuator.
class ControlNoiseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvModel sizes{};
    sizes.nu = 5;
    sizes.nactuator = 3;
    char error[256] = "";
    m_.reset(kv_makeModel(&sizes, error, sizeof(error)));
    ASSERT_NE(m_, nullptr) << error;
    m_->opt.timestep = 0.002;
    const int adr[] = {0, 1, 3}, num[] = {1, 2, 1};
    const kvtByte limited[] = {1, 1, 2};
    // One lower and upper pair per actuator, not per control, so controls 1 and 2 share [10, 12].
    // The last pair is stored but must have no effect.
    const double range[] = {2, 4, 10, 12, -1, 1};
    for (int i = 0; i < 3; ++i) {
      m_->actuator_ctrladr[i] = adr[i];
      m_->actuator_ctrlnum[i] = num[i];
      m_->actuator_ctrllimited[i] = limited[i];
    }
    std::copy(std::begin(range), std::end(range), m_->actuator_ctrlrange);
    d_.reset(kv_makeData(m_.get()));
    SetControls({3.5, 11.0, 11.5, 0.5, 42.0});
  }
  // The data was made from the model, so it is released first.
  void TearDown() override {
    d_.reset();
    m_.reset();
  }
  // Does no bounds check: pass at most five values, the size of the control vector.
  void SetControls(const std::vector<double>& c) { std::copy(c.begin(), c.end(), d_->ctrl); }
  std::vector<double> Controls() const { return {d_->ctrl, d_->ctrl + 5}; }

  kinevo::ModelPtr m_;
  kinevo::DataPtr d_;
};

TEST_F(ControlNoiseTest, PullsEveryControlOfAnActuatorTowardsItsMiddle) {
  // A scale of 0 leaves only the pull: ctrl * r + mid * (1 - r).
  const double r = std::exp(-0.002 / 0.004);
  // Here r = exp(-0.5), about 0.607, so control 0 goes from 3.5 to about 3.303. Control 1 already
  // sits at its middle and stays at 11.
  ApplyControlNoise(m_.get(), d_.get(), 0.0, 0.004);
  const std::vector<double> c = Controls();
  EXPECT_DOUBLE_EQ(c[0], 3.5 * r + 3.0 * (1 - r));
  EXPECT_DOUBLE_EQ(c[1], 11.0 * r + 11.0 * (1 - r));
  EXPECT_DOUBLE_EQ(c[2], 11.5 * r + 11.0 * (1 - r));
  EXPECT_DOUBLE_EQ(c[3], 0.5 * r) << "an unlimited actuator's middle is 0";
  EXPECT_EQ(c[4], 42.0) << "a control without actuator is left alone";
}

TEST_F(ControlNoiseTest, WhiteNoiseJumpsToTheMiddleAndIsClipped) {
  ApplyControlNoise(m_.get(), d_.get(), 1e-9, 0.0);
  const std::vector<double> small = Controls();
  EXPECT_NEAR(small[0], 3.0, 1e-6);
  EXPECT_NEAR(small[1], 11.0, 1e-6);
  EXPECT_NEAR(small[2], 11.0, 1e-6);
  EXPECT_NEAR(small[3], 0.0, 1e-6);

  // With a retention of 0 no call builds on the one before, and a scale of 1e9 dwarfs the ranges,
  // so limited controls end on one of their bounds.
  for (int i = 0; i < 20; ++i) ApplyControlNoise(m_.get(), d_.get(), 1e9, 0.0);
  const std::vector<double> big = Controls();
  EXPECT_TRUE(big[0] == 2.0 || big[0] == 4.0) << big[0];
  EXPECT_TRUE(big[1] == 10.0 || big[1] == 12.0) << big[1];
  EXPECT_TRUE(big[2] == 10.0 || big[2] == 12.0) << big[2];
  EXPECT_GT(std::fabs(big[3]), 1.0) << "never clipped when not limited";
  EXPECT_EQ(big[4], 42.0);
}

TEST_F(ControlNoiseTest, BadRatesAndTimestepsKeepTheControlsFinite) {
  const std::pair<double, double> settings[] = {{0.002, -0.3}, {0.0, 0.0}, {-0.002, 0.3}};
  for (const auto& [timestep, rate] : settings) {
    m_->opt.timestep = timestep;
    // Controls carry over between calls and settings, so a NaN or infinity produced early would
    // still show in the check.
    for (int i = 0; i < 10; ++i) ApplyControlNoise(m_.get(), d_.get(), 0.5, rate);
    for (double c : Controls()) EXPECT_TRUE(std::isfinite(c)) << timestep << " " << rate;
  }
  // Without time passing, the controls do not move at all.
  m_->opt.timestep = 0.0;
  // The loop above has changed the controls, so known values are needed for the exact comparison.
  SetControls({3.5, 11.0, 11.5, 0.5, 42.0});
  ApplyControlNoise(m_.get(), d_.get(), 0.5, 0.3);
  EXPECT_EQ(Controls(), (std::vector<double>{3.5, 11.0, 11.5, 0.5, 42.0}));
}

TEST_F(ControlNoiseTest, ActuatorsWhoseControlsLieOutsideTheVectorAreSkipped) {
  // Control 4 exists, but 4 + 2 exceeds 5, so the whole actuator is skipped, including its valid
  // part.
  m_->actuator_ctrladr[2] = 4;
  m_->actuator_ctrlnum[2] = 2;  // would run one past the end
  m_->actuator_ctrladr[1] = -1;
  // The huge scale makes any control that is wrongly touched stand out, while control 0 shows that
  // valid actuators still get noise.
  ApplyControlNoise(m_.get(), d_.get(), 1e9, 0.0);
  const std::vector<double> c = Controls();
  EXPECT_EQ(c[1], 11.0);
  EXPECT_EQ(c[2], 11.5);
  EXPECT_EQ(c[4], 42.0);
  EXPECT_TRUE(c[0] == 2.0 || c[0] == 4.0);
}

}  // namespace
}  // namespace kinevo::studio
