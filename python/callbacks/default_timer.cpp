#include "python/callbacks/default_timer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace kinevo::python {
namespace {

std::int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr std::int64_t kNotStarted = std::numeric_limits<std::int64_t>::min();
// The first call's reading of the clock. Threads racing for the first call agree on one start
// through a compare-and-swap, and none of them waits for another.
constinit std::atomic<std::int64_t> default_timer_start{kNotStarted};

}  // namespace

kvtNum DefaultTimer() {
  std::int64_t first = default_timer_start.load(std::memory_order_acquire);
  if (first == kNotStarted) {
    const std::int64_t now = NowNanoseconds();
    if (default_timer_start.compare_exchange_strong(first, now, std::memory_order_acq_rel))
      first = now;
  }
  return static_cast<kvtNum>(NowNanoseconds() - first) / 1000000000.0;
}

}  // namespace kinevo::python
