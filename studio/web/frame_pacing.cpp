/*
 * Computes when the next frame starts and the time step it reports, and sleeps until a deadline,
 * all on the steady clock.
 */
#include "studio/web/frame_pacing.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "studio/ux/steady_clock.h"

namespace kinevo::studio {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kMaxSleepMs = 24 * 60 * 60 * 1000;

}  // namespace

int64_t NextFrameDeadline(int64_t deadline, int64_t now) {
  // Compared as now - deadline so that no sum can overflow.
  if (now > deadline && now - deadline > kFrameCatchUpLimitNs) return now;
  // A caller 20 ms late gets a start already about 3.3 ms past, so it catches up without losing
  // the schedule.
  return deadline + kFramePeriodNs;
}

float FrameDeltaSeconds(int64_t last_frame_ns, int64_t now_ns) {
  const float seconds = static_cast<float>(now_ns - last_frame_ns) / 1e9f;
  return std::clamp(seconds, kMinFrameDeltaSeconds, kMaxFrameDeltaSeconds);
}

void SleepUntil(int64_t deadline_ns) {
  for (int64_t now = SteadyClockNanoseconds(); now < deadline_ns; now = SteadyClockNanoseconds()) {
    const int64_t remaining = deadline_ns - now;
    // Rounded up: 1,200,000 ns left sleeps 2 ms. A wait beyond the one-day cap takes several
    // rounds.
    const int64_t ms = std::min(remaining / kNsPerMs + (remaining % kNsPerMs != 0), kMaxSleepMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

}  // namespace kinevo::studio
