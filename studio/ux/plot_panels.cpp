/*
 * Turns simulation data into line charts: sensor readings as stems, and solver statistics as one
 * line per series and island. The sensor chart first builds its points with BuildSensorSeries and
 * then plots them. The two solver charts share SolverChart, which takes the series names for the
 * model's solver, finds a getter for each by name, and lets the getters read the solver's
 * statistics in place. The data is only read, and no chart keeps a history between calls.
 */
#include "studio/ux/plot_panels.h"

#include <kinevo/kv_math.h>

#include <algorithm>
#include <cstdio>

#include "platform/plot/plot.h"
#include "studio/ux/info_panel.h"

namespace kinevo::studio {
namespace {

constexpr int kSolverPGS = 0;
constexpr int kSolverCG = 1;

constexpr float kSensorLineWeight = 5;
constexpr float kSolverLineWeight = 2;
// The x axis stays at 10 for short solves and otherwise grows in steps of 60, so it does not
// rescale with every small change of the iteration count.
constexpr int kMinXMax = 10;
constexpr int kXMaxStep = 60;

// What a solver chart's getter reads: the statistics of one island and a constant count.
struct IslandStats {
  // Points at the first statistic of one island's block, so getters index it by iteration alone.
  const kvSolverStat* stats = nullptr;
  int constant = 0;
};

// A point passes through single precision, as the charts always drew it.
ImPlotPoint Point(int j, double y) {
  return ImPlotPoint(static_cast<float>(j), static_cast<float>(y));
}

const kvSolverStat& Stat(int j, void* data) {
  return static_cast<const IslandStats*>(data)->stats[j];
}

// The floor keeps zero and negative values drawable on the logarithmic axis of the convergence
// chart, whose lower limit is the same constant.
ImPlotPoint Improvement(int j, void* data) {
  return Point(j, kvu_max(kSolverFloor, Stat(j, data).improvement));
}
ImPlotPoint Gradient(int j, void* data) {
  return Point(j, kvu_max(kSolverFloor, Stat(j, data).gradient));
}
ImPlotPoint LineSlope(int j, void* data) {
  return Point(j, kvu_max(kSolverFloor, Stat(j, data).lineslope));
}
// Ignores the iteration, which gives a flat line for comparison with the other counts.
ImPlotPoint Total(int j, void* data) {
  return Point(j, static_cast<const IslandStats*>(data)->constant);
}
ImPlotPoint Active(int j, void* data) {
  return Point(j, Stat(j, data).nactive);
}
ImPlotPoint Changed(int j, void* data) {
  return Point(j, Stat(j, data).nchange);
}
ImPlotPoint Evals(int j, void* data) {
  return Point(j, Stat(j, data).neval);
}
ImPlotPoint Updates(int j, void* data) {
  return Point(j, Stat(j, data).nupdate);
}

struct NamedGetter {
  const char* name;
  ImPlotGetter getter;
};

// Every name returned by ConvergenceSeriesNames and CountsSeriesNames needs a row here, else
// GetterFor returns null and PlotLineG would call it.
constexpr NamedGetter kGetters[] = {
    {"improvement", Improvement},
    {"gradient", Gradient},
    {"lineslope", LineSlope},
    {"total", Total},
    {"active", Active},
    {"changed", Changed},
    {"evals", Evals},
    {"updates", Updates},
};

ImPlotGetter GetterFor(const std::string& name) {
  for (const NamedGetter& g : kGetters) {
    if (name == g.name) return g.getter;
  }
  return nullptr;
}

// Pushes the monospace font (the atlas' second) at its own size while it lives.
class MonospaceFont {
 public:
  MonospaceFont() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // Remembered so that the destructor pops exactly what was pushed, even if the atlas has only
    // one font.
    pushed_ = atlas && atlas->Fonts.Size >= 2;
    if (pushed_) ImGui::PushFont(atlas->Fonts[1], atlas->Fonts[1]->LegacySize);
  }
  ~MonospaceFont() {
    if (pushed_) ImGui::PopFont();
  }
  MonospaceFont(const MonospaceFont&) = delete;
  MonospaceFont& operator=(const MonospaceFont&) = delete;

 private:
  bool pushed_ = false;
};

// The part shared by the two solver charts, with the y axis set up by `setup_y`.
template <typename SetupY>
void SolverChart(const char* title, const kvData* d, const ImVec2& size,
                 const std::vector<std::string>& names, SetupY setup_y, bool island_totals) {
  // Declared before the plot begins, so the font is popped after EndPlot and also on the early
  // return.
  MonospaceFont font;
  const int islands = SolverChartIslands(d);
  const int x_max = SolverChartXMax(d);
  if (!ImPlot::BeginPlot(title, size, ImPlotFlags_NoMouseText)) return;
  ImPlot::SetupAxis(ImAxis_X1, "", ImPlotAxisFlags_AutoFit);
  ImPlot::SetupAxisLimits(ImAxis_X1, 0, x_max, ImPlotCond_Always);
  setup_y();
  ImPlot::SetupLegend(ImPlotLocation_NorthEast);
  // ImPlot locks the axis setup here, so setup_y and the legend setup must come before it.
  ImPlot::SetupFinish();
  for (int i = 0; i < islands; ++i) {
    IslandStats island;
    // The statistics lie in blocks of kSolverStats per island, so island 2 starts at 2 *
    // kSolverStats.
    island.stats = d->solver + static_cast<size_t>(i) * kSolverStats;
    // A single island holds all the constraint rows, so the overall count serves; with several,
    // the counts chart takes a number per island.
    island.constant = (islands == 1 || !island_totals) ? d->nefc : d->solver_nnz[i];
    // The iteration count can exceed what a block holds; without the clamp the getters would read
    // on into the next island's block.
    const int n = std::clamp(d->solver_niter[i], 0, kSolverStats);
    for (const std::string& name : names) {
      ImPlot::SetNextLineStyle(IMPLOT_AUTO_COL, kSolverLineWeight);
      // Islands reuse the same names, so ImPlot gives their lines one colour and one legend entry.
      // The getter runs during this call, so passing the address of a local is enough.
      ImPlot::PlotLineG(name.c_str(), GetterFor(name), &island, n);
    }
  }
  ImPlot::EndPlot();
}

}  // namespace

// x runs on across series. With sensors of dimension 3 and 1 of one type, then one of dimension 3
// of another type, "Sensor 0" has stems at x 0 to 3 and "Sensor 1" at 4 to 6.
std::vector<SensorSeries> BuildSensorSeries(const kvModel* m, const kvData* d) {
  std::vector<SensorSeries> series;
  SensorSeries current;
  float x = 0;
  int run = 0;
  auto close_run = [&] {
    char name[32];
    std::snprintf(name, sizeof(name), "Sensor %d", run++);
    current.name = name;
    series.push_back(std::move(current));
    // The move leaves the old object's contents unspecified, so the next run starts from a fresh
    // one.
    current = SensorSeries();
  };
  for (int s = 0; s < m->nsensor; ++s) {
    if (s > 0 && m->sensor_type[s] != m->sensor_type[s - 1]) close_run();
    const double cutoff = m->sensor_cutoff[s];
    // A reading of 5 with a cutoff of 10 is drawn at 0.5; a cutoff of 0 leaves the reading as it
    // is.
    const double divisor = cutoff > 0 ? cutoff : 1;
    const int adr = m->sensor_adr[s];
    for (int c = 0; c < m->sensor_dim[s]; ++c) {
      if (adr < 0 || adr + c >= m->nsensordata) break;
      current.points.insert(current.points.end(), {x, 0.0, x, d->sensordata[adr + c] / divisor});
      x += 1;
    }
  }
  // The loop closes a run only when the type changes, so the last one is closed here.
  if (m->nsensor > 0) close_run();
  return series;
}

int SolverChartIslands(const kvData* d) {
  // Constraint rows without any island count as one island, so the charts still show the solve.
  return d->nefc > 0 ? std::clamp(d->nisland, 1, kSolverIslands) : 0;
}

int SolverChartXMax(const kvData* d) {
  int largest = 0;
  for (int i = 0; i < SolverChartIslands(d); ++i) largest = std::max(largest, d->solver_niter[i]);
  if (largest < kMinXMax + 1) return kMinXMax;
  // Integer division rounds up: 75 gives 134 / 60 = 2, so 120, while exactly 60 stays 60.
  return (largest + kXMaxStep - 1) / kXMaxStep * kXMaxStep;
}

std::vector<std::string> ConvergenceSeriesNames(int solver) {
  if (solver == kSolverPGS) return {"improvement"};
  return {"improvement", "gradient", "lineslope"};
}

std::vector<std::string> CountsSeriesNames(int solver) {
  if (solver == kSolverPGS) return {"total", "active", "changed"};
  if (solver == kSolverCG) return {"total", "active", "changed", "evals"};
  return {"total", "active", "changed", "evals", "updates"};
}

void sensor_gui(const kvModel* m, const kvData* d) {
  if (m->nsensor < 1) return;
  ImPlot::PushStyleVar(ImPlotStyleVar_FitPadding, ImVec2(0.1f, 0.1f));
  if (ImPlot::BeginPlot("Sensors", ImVec2(-1, 0), ImPlotFlags_NoLegend | ImPlotFlags_NoMouseText)) {
    ImPlot::SetupAxis(ImAxis_X1, "sensor", ImPlotAxisFlags_NoLabel | ImPlotAxisFlags_AutoFit);
    ImPlot::SetupAxisLimits(ImAxis_X1, 0, 5, ImPlotCond_Once);
    ImPlot::SetupAxis(ImAxis_Y1, "value", ImPlotAxisFlags_NoLabel | ImPlotAxisFlags_AutoFit);
    ImPlot::SetupAxisFormat(ImAxis_Y1, "%.1f");
    ImPlot::SetupAxisLimits(ImAxis_Y1, -100, 100, ImPlotCond_Once);
    ImPlot::SetupFinish();
    for (const SensorSeries& s : BuildSensorSeries(m, d)) {
      ImPlot::SetNextLineStyle(IMPLOT_AUTO_COL, kSensorLineWeight);
      const double* xy = s.points.data();
      // x and y share one array, hence the stride of two doubles. The Segments flag joins points
      // in pairs, so 12 doubles make 6 points and 3 separate stems.
      ImPlot::PlotLine(s.name.c_str(), xy, xy + 1, static_cast<int>(s.points.size() / 2),
                       ImPlotLineFlags_Segments, 0, 2 * sizeof(double));
    }
    ImPlot::EndPlot();
  }
  ImPlot::PopStyleVar();
}

void convergence_gui(const kvModel* m, const kvData* d, const ImVec2& size) {
  static constexpr double kTicks[] = {1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1};
  SolverChart(
      "Convergence vs iter", d, size, ConvergenceSeriesNames(m->opt.solver),
      [] {
        ImPlot::SetupAxisFormat(ImAxis_Y1, "%.0e");
        ImPlot::SetupAxisLimits(ImAxis_Y1, kSolverFloor, 1, ImPlotCond_Always);
        ImPlot::SetupAxisScale(ImAxis_Y1, ImPlotScale_Log10);
        // The count must match the length of kTicks.
        ImPlot::SetupAxisTicks(ImAxis_Y1, kTicks, 6, nullptr, false);
      },
      false);
}

void counts_gui(const kvModel* m, const kvData* d, const ImVec2& size) {
  SolverChart(
      "Counts vs iter", d, size, CountsSeriesNames(m->opt.solver),
      [] {
        ImPlot::SetupAxisFormat(ImAxis_Y1, "%.0f");
        // The range is fixed on every draw, so counts above 80 run off the top of the chart.
        ImPlot::SetupAxisLimits(ImAxis_Y1, 0, 80, ImPlotCond_Always);
      },
      true);
}

}  // namespace kinevo::studio
