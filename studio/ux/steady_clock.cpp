#include "studio/ux/steady_clock.h"

#include <chrono>

namespace kinevo::studio {

int64_t SteadyClockNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double SteadyClockMilliseconds() {
  // A function-local static is initialised once, thread-safely.
  static const auto first = std::chrono::steady_clock::now();
  const auto elapsed = std::chrono::steady_clock::now() - first;
  return static_cast<double>(
             std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) /
         1e6;
}

}  // namespace kinevo::studio
