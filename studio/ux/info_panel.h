// The info panel: a two-column table of run-time figures of the simulation.
#pragma once

#include <kinevo/kinevo.h>

#include <string>
#include <utility>
#include <vector>

namespace kinevo::studio {

// Islands whose solver statistics are read, and statistics per island.
inline constexpr int kSolverIslands = kvNISLAND;
inline constexpr int kSolverStats = kvNSOLVER;
// Smallest value shown on the solver's log10 scales.
inline constexpr double kSolverFloor = 1e-15;

struct SolverSummary {
  double error = 0;    // the largest final residual over the islands read
  int iterations = 0;  // iterations summed over the islands read
};

// The final residual and the iterations of the constraint solver: over the first islands (the
// island count clamped to 1..20), each island with n > 0 iterations gives the smaller of the
// improvement and the gradient of its statistic min(n, 200) - 1, or the larger when the smaller is
// exactly 0; the error is the largest of these (0 when none).
SolverSummary SolverError(const kvData* d);

// The CPU time per call of a timer: the duration divided by the call count, by 1 when the count is
// below 2. With `previous`, the values it recorded are taken off first.
double TimerPerCall(const kvTimerStat& timer, const kvTimerStat* previous);

// The share of the arena the data used at most, in percent; 0 for an empty arena.
double ArenaUsePercent(const kvData* d);

// The rows of the table: name and value text, in order. `previous_timers` holds the engine's
// kvNTIMER timers as recorded earlier, or is null.
std::vector<std::pair<std::string, std::string>> InfoRows(const kvModel* m, const kvData* d,
                                                          bool paused, float fps, float gpu_ms,
                                                          const kvTimerStat* previous_timers);

void info_gui(const kvModel* m, const kvData* d, bool paused, float fps, float gpu_ms,
              const kvTimerStat* previous_timers);

}  // namespace kinevo::studio
