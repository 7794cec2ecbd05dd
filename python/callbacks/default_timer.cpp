#include "python/callbacks/default_timer.h"

#include <chrono>
#include <cstdint>

namespace kinevo::python {
namespace {

std::int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

kvtNum DefaultTimer() {
  // Function-local static: started exactly once, even when threads race for the first call.
  static const std::int64_t start = NowNanoseconds();
  return static_cast<kvtNum>(NowNanoseconds() - start) / 1000000000.0;
}

}  // namespace kinevo::python
