// Pacing the headless interface's frames on the steady clock: at most 60 frames per second, and a
// fresh schedule instead of a burst when the caller falls behind.
#pragma once

#include <cstdint>

namespace kinevo::studio {

inline constexpr int64_t kFramePeriodNs = 16'666'666;
// A caller further behind the schedule than this starts a new one.
inline constexpr int64_t kFrameCatchUpLimitNs = 2 * kFramePeriodNs;
// How long a frame call waits when no browser drives the interface.
inline constexpr int64_t kIdleWaitNs = 10'000'000;
inline constexpr float kMinFrameDeltaSeconds = 0.001f;
inline constexpr float kMaxFrameDeltaSeconds = 0.1f;

// The start time of the next frame after one that started at `deadline`, at `now`.
int64_t NextFrameDeadline(int64_t deadline, int64_t now);

// Dear ImGui's frame time between two frame starts, in seconds, within 0.001 to 0.1.
float FrameDeltaSeconds(int64_t last_frame_ns, int64_t now_ns);

// Sleeps until the steady clock (SteadyClockNanoseconds) reaches `deadline_ns`, in whole
// milliseconds rounded up.
void SleepUntil(int64_t deadline_ns);

}  // namespace kinevo::studio
