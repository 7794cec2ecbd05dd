/*
 * Turns the current figures of the model and data into rows of text and draws them in two columns.
 * info_gui asks InfoRows for name and value pairs, and InfoRows takes its derived values from
 * SolverError, TimerPerCall and ArenaUsePercent. Nothing is kept between calls, so a caller who
 * wants timings since an earlier moment holds on to the older timers and passes them in.
 */
#include "studio/ux/info_panel.h"

#include <imgui.h>
#include <kinevo/kv_math.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kinevo::studio {
namespace {

// Text beyond 127 characters is cut off, since snprintf bounds its output and ends it with a null.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char text[128];
  std::snprintf(text, sizeof(text), format, args...);
  return text;
}

// The floor keeps the logarithm finite: an error of 0 shows as -15, not minus infinity.
double Log10Floor(double x) {
  return std::log10(std::max(kSolverFloor, x));
}

}  // namespace

SolverSummary SolverError(const kvData* d) {
  SolverSummary summary;
  // With an island count of 0, entry 0 is still read.
  const int islands = std::clamp(d->nisland, 1, kSolverIslands);
  for (int i = 0; i < islands; ++i) {
    const int n = d->solver_niter[i];
    double e = 0;
    if (n > 0) {
      // Each island owns kSolverStats consecutive entries: with 200 of them, island 2 after 5
      // iterations ends at 2 * 200 + 4 = 404. Counts past 200 stay on the island's last entry.
      const kvSolverStat& stat = d->solver[i * kSolverStats + std::min(n, kSolverStats) - 1];
      e = kvu_min(stat.improvement, stat.gradient);
      if (e == 0) e = kvu_max(stat.improvement, stat.gradient);
    }
    summary.error = std::max(summary.error, e);
    summary.iterations += n;
  }
  return summary;
}

// A duration of 50 over 20 calls, less an earlier 30 over 10, gives 20 / 10 = 2.
double TimerPerCall(const kvTimerStat& timer, const kvTimerStat* previous) {
  double duration = timer.duration;
  int number = timer.number;
  if (previous) {
    duration -= previous->duration;
    number -= previous->number;
  }
  return duration / std::max(1, number);
}

double ArenaUsePercent(const kvData* d) {
  if (d->narena == 0) return 0;
  return static_cast<double>(d->maxuse_arena) * 100.0 / static_cast<double>(d->narena);
}

std::vector<std::pair<std::string, std::string>> InfoRows(const kvModel* m, const kvData* d,
                                                          bool paused, float fps, float gpu_ms,
                                                          const kvTimerStat* previous_timers) {
  const int timer = paused ? kvTIMER_FORWARD : kvTIMER_STEP;
  const SolverSummary solver = SolverError(d);
  std::vector<std::pair<std::string, std::string>> rows = {
      {"Time", Format("%-9.3f", d->time)},
      {"Size", Format("%d (%d con)", d->nefc, d->ncon)},
      {"CPU", Format("%.3f", TimerPerCall(d->timer[timer],
                                          previous_timers ? &previous_timers[timer] : nullptr))},
      {"Solver", Format("%.1f (%d it)", Log10Floor(solver.error), solver.iterations)},
      {"FPS", Format("%0.1f", fps)},
      {"GPU", Format("%.2f ms", gpu_ms)},
      {"Memory", Format("%.1f%% of %s", ArenaUsePercent(d), kvu_writeNumBytes(d->narena))},
  };
  // The rows from here on depend on option flags, so the table has 7 to 10 rows.
  if (m->opt.enableflags & kvENBL_ENERGY) {
    rows.emplace_back("Energy", Format("%.3f", d->energy[0] + d->energy[1]));
  }
  if (m->opt.enableflags & kvENBL_FWDINV) {
    rows.emplace_back("FwdInv", Format("%.1f %.1f", Log10Floor(d->solver_fwdinv[0]),
                                       Log10Floor(d->solver_fwdinv[1])));
  }
  if (!(m->opt.disableflags & kvDSBL_ISLAND)) {
    rows.emplace_back("Islands", Format("%d", d->nisland));
  }
  return rows;
}

void info_gui(const kvModel* m, const kvData* d, bool paused, float fps, float gpu_ms,
              const kvTimerStat* previous_timers) {
  const auto rows = InfoRows(m, d, paused, fps, gpu_ms, previous_timers);
  const float width = ImGui::GetWindowWidth();
  ImGui::Columns(2);
  ImGui::SetColumnWidth(0, width * 0.4f);
  ImGui::SetColumnWidth(1, width * 0.6f);
  // Names and values line up because both passes walk the same rows in the same order.
  for (const auto& row : rows) ImGui::TextUnformatted(row.first.c_str());
  ImGui::NextColumn();
  for (const auto& row : rows) ImGui::TextUnformatted(row.second.c_str());
  // Without this, whatever is drawn next in the window would still be laid out in two columns.
  ImGui::Columns(1);
}

}  // namespace kinevo::studio
