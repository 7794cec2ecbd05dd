/*
 * Paces engine steps by comparing the clock time and the simulation time elapsed since a shared
 * sync point. When the two drift too far apart, or a resync is pending, Advance moves the sync
 * point and takes one step. Otherwise it steps until simulation time catches up or the budget runs
 * out.
 */
#include "studio/ux/step_control.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "studio/ux/control_noise.h"
#include "studio/ux/steady_clock.h"

namespace kinevo::studio {
namespace {

bool HasDiverged(const kvData* d) {
  return d->warning[kvWARN_BADQPOS].number > 0 || d->warning[kvWARN_BADQVEL].number > 0 ||
         d->warning[kvWARN_BADQACC].number > 0;
}

}  // namespace

StepControl::StepControl() : StepControl(&SteadyClockNanoseconds) {}

StepControl::StepControl(Clock clock_source) : clock(std::move(clock_source)) {
  // The last writer of the slot wins; the engine reads it only for its timer statistics.
  kvcb_time = &SteadyClockMilliseconds;
}

void StepControl::SetSpeed(float value) {
  // std::max returns its first argument when the comparison fails, so NaN becomes 0.1; swapped
  // arguments would let NaN through.
  const float stored = value > 100.0f ? 100.0f : std::max(0.1f, value);
  if (!(stored == speed)) resync = true;
  speed = stored;
}

bool StepControl::ConsumeSingleStepRequest() {
  return std::exchange(single_step, false);
}

void StepControl::SetNoiseParameters(float noise_scale, float noise_rate) {
  this->noise_scale = noise_scale;
  this->noise_rate = noise_rate;
}

double StepControl::Slowdown() const {
  // Speed 50 gives 2, so 0.01 s of simulation takes 0.02 s of clock time.
  return speed > 100.0f ? 1.0 : 100.0 / std::max(0.001, static_cast<double>(speed));
}

StepControl::Status StepControl::Advance(const kvModel* m, kvData* d) {
  if (m == nullptr || d == nullptr) return Status::OK;

  if (pause_state == PauseState::NORMAL_PAUSED) {
    // Time spent paused is never caught up: the first call after resuming takes a new sync point.
    resync = true;
    if (!single_step) {
      kv_forward(m, d);
      return Status::PAUSED;
    }
    single_step = false;  // runs out of sync below, so exactly one step
  }

  const double slowdown = Slowdown();
  const int64_t start = clock();
  double cpu = static_cast<double>(start - sync_clock) / 1e9;
  double sim = d->time - sync_sim_time;
  const bool was_resync = std::exchange(resync, false);
  // At full speed, 0.25 s of clock against 0.1 s of simulation differs by 0.15, above the default
  // tolerance, so the lag is dropped instead of caught up.
  const bool out_of_sync = sim < 0 || sync_clock == 0 || was_resync || cpu < 0 ||
                           std::fabs(cpu / slowdown - sim) > misalign_tolerance;
  if (out_of_sync) {
    sync_clock = start;
    sync_sim_time = d->time;
  }

  bool measured = false;
  const bool engine_resets = (m->opt.disableflags & kvDSBL_AUTORESET) == 0;
  for (;;) {
    if (!out_of_sync) {
      const int64_t now = clock();
      cpu = static_cast<double>(now - sync_clock) / 1e9;
      sim = d->time - sync_sim_time;
      if (slowdown * sim >= cpu) return Status::OK;  // caught up with the paced time
      if (now - start > kRefreshBudgetNs) return Status::OK;
      // Needs a step since the sync point, or the division below would be by zero; cpu 0.02 over
      // sim 0.01 reports 50.
      if (sim > 0 && !measured) {
        speed_measured = static_cast<float>(100.0 / (cpu / sim));
        measured = true;
      }
    }

    const double before = d->time;
    if (noise_scale > 0) ApplyControlNoise(m, d, noise_scale, noise_rate);
    kv_step(m, d);

    // With automatic resets disabled, divergence shows in the warning counters; otherwise it shows
    // as time running backwards.
    if (!engine_resets) {
      if (HasDiverged(d)) {
        pause_state = PauseState::NORMAL_PAUSED;
        return Status::DIVERGED;
      }
    } else if (before > d->time) {
      return Status::AUTO_RESET;
    }
    if (out_of_sync) return Status::OK;
  }
}

}  // namespace kinevo::studio
