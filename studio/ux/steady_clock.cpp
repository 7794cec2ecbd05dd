#include "studio/ux/steady_clock.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace kinevo::studio {

int64_t SteadyClockNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

constexpr int64_t kNotRead = std::numeric_limits<int64_t>::min();
// The clock's first reading (nanoseconds), taken by the first call. Threads racing for the first
// call agree on one reading through a compare-and-swap, and none of them waits for another.
constinit std::atomic<int64_t> first_reading{kNotRead};

}  // namespace

double SteadyClockMilliseconds() {
  int64_t first = first_reading.load(std::memory_order_acquire);
  if (first == kNotRead) {
    const int64_t now = SteadyClockNanoseconds();
    if (first_reading.compare_exchange_strong(first, now, std::memory_order_acq_rel)) first = now;
  }
  return static_cast<double>(SteadyClockNanoseconds() - first) / 1e6;
}

}  // namespace kinevo::studio
