#pragma once
// Monotonic clocks of the Studio: nanoseconds for pacing, milliseconds for the engine's timers.

#include <cstdint>

namespace kinevo::studio {

// The steady clock's reading in nanoseconds (never 0 on a running system).
int64_t SteadyClockNanoseconds();

// Milliseconds since this function's first call; the engine's timer signature, so it can sit in
// the engine's timer slot and be called from any engine thread.
double SteadyClockMilliseconds();

}  // namespace kinevo::studio
