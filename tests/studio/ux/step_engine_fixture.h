#pragma once
// A small engine model, a fake clock and a hook inside the engine's step, for pacing tests.

#include <gtest/gtest.h>
#include <kinevo/kinevo.h>
#include <kinevo/kv_owners.h>

#include <cmath>
#include <cstdint>
#include <functional>

namespace kinevo::testing {

class StepEngineFixture : public ::testing::Test {
 protected:
  static constexpr double kTimestep = 0.002;
  static constexpr int64_t kMs = 1'000'000;  // nanoseconds

  void SetUp() override {
    kvModel sizes{};
    sizes.nu = 4;
    sizes.nactuator = 3;
    char error[256] = "";
    m_.reset(kv_makeModel(&sizes, error, sizeof(error)));
    ASSERT_NE(m_, nullptr) << error;
    m_->opt.timestep = kTimestep;
    d_.reset(kv_makeData(m_.get()));
    ASSERT_NE(d_, nullptr);
    now_ = 1000 * kMs;  // a fake clock never reads 0, which means "never synchronised"
    instance_ = this;
    kvcb_control = &OnControl;
  }

  void TearDown() override {
    kvcb_control = nullptr;
    instance_ = nullptr;
    d_.reset();
    m_.reset();
  }

  // Runs inside every kv_forward, so once per step and once per paused call.
  static void OnControl(const kvModel*, kvData* d) {
    StepEngineFixture* self = instance_;
    ++self->engine_calls_;
    self->now_ += self->step_cost_;
    if (self->on_step_) self->on_step_(d);
  }

  std::function<int64_t()> FakeClock() {
    return [this] { return now_; };
  }

  // Steps taken since time t0, from the simulation time.
  int StepsSince(double t0) const { return static_cast<int>(std::lround((d_->time - t0) / kTimestep)); }

  kinevo::ModelPtr m_;
  kinevo::DataPtr d_;
  int64_t now_ = 0;
  int64_t step_cost_ = 0;  // wall-clock nanoseconds each engine pass takes
  int engine_calls_ = 0;
  std::function<void(kvData*)> on_step_;

  static inline StepEngineFixture* instance_ = nullptr;
};

}  // namespace kinevo::testing
