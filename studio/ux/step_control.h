#pragma once
// Runs the simulation at a chosen fraction of real time. The Studio's frame loop calls Advance
// once per frame; each call steps the engine until the simulation time catches up with the
// scaled wall clock, or until its refresh budget of about 12 ms runs out.

#include <kinevo/kinevo.h>

#include <cstdint>
#include <functional>

namespace kinevo::studio {

class StepControl {
 public:
  enum class Status : int {
    OK = 0,          // stepped zero or more times
    PAUSED = 1,      // paused: no step, derived quantities recomputed
    AUTO_RESET = 2,  // the time went backwards during a step: the engine reset the simulation
    DIVERGED = 3,    // bad positions, velocities or accelerations: the controller paused itself
  };

  enum class PauseState : int32_t {
    UNPAUSED = 0,
    NORMAL_PAUSED = 1,
  };

  // A monotonic time source in nanoseconds; 0 is reserved for "never synchronised".
  using Clock = std::function<int64_t()>;

  // The longest a call keeps stepping, counted from its first clock reading.
  static constexpr int64_t kRefreshBudgetNs = 11'999'999;

  // Both install SteadyClockMilliseconds into the engine's timer slot kvcb_time.
  StepControl();
  explicit StepControl(Clock clock);

  // Null model (or null data): nothing happens and the result is OK.
  Status Advance(const kvModel* m, kvData* d);

  void ForceSync() { resync = true; }
  float GetSpeed() const { return speed; }
  // Clamps to [0.1, 100]; a changed value (NaN counts as changed) re-arms the sync point.
  void SetSpeed(float value);
  float GetSpeedMeasured() const { return speed_measured; }
  void SetPauseState(PauseState state) { pause_state = state; }
  PauseState GetPauseState() const { return pause_state; }
  // Takes effect only when Advance runs paused.
  void RequestSingleStep() { single_step = true; }
  bool ConsumeSingleStepRequest();
  // Stored as given; Advance keeps the noise finite for any rate (see NoiseRetention).
  void SetNoiseParameters(float noise_scale, float noise_rate);

  double noise_scale = 0.0;  // noise is added only while greater than 0
  double noise_rate = 0.0;   // time constant of the noise, in seconds of simulation time
  float speed = 100.0f;      // percent of real time
  float speed_measured = -1.0f;
  bool resync = true;
  int64_t sync_clock = 0;  // clock at the last sync point; 0 = never synchronised
  double sync_sim_time = 0.0;
  double misalign_tolerance = 0.1;  // seconds of simulation time
  PauseState pause_state = PauseState::UNPAUSED;
  bool single_step = false;
  Clock clock;

 private:
  double Slowdown() const;
};

}  // namespace kinevo::studio
