// The plot panels: the sensor data as stems, and the constraint solver's convergence and counts
// per iteration, on the plotting layer.
#pragma once

#include <imgui.h>
#include <kinevo/kinevo.h>

#include <string>
#include <vector>

namespace kinevo::studio {

// One series of the sensor plot: stems as pairs of points, (x, 0) then (x, value), x and value
// interleaved.
struct SensorSeries {
  std::string name;  // "Sensor <run>"
  std::vector<double> points;
};

// The sensor plot's series: one per run of consecutive sensors of one type. Each scalar of a
// sensor takes the next x (from 0) and is divided by the sensor's cutoff when that is positive.
// Sensor data outside the model's sensor data is left out.
std::vector<SensorSeries> BuildSensorSeries(const kvModel* m, const kvData* d);

// Islands drawn in the solver charts: the island count clamped to 1..20 when the data has active
// constraint rows, else 0.
int SolverChartIslands(const kvData* d);

// The right end of the solver charts' x axis: 10, or the largest iteration count of the islands
// drawn rounded up to a multiple of 60 when it is above 10.
int SolverChartXMax(const kvData* d);

// The series names of the two solver charts for the model's solver (0 PGS, 1 CG, 2 Newton).
std::vector<std::string> ConvergenceSeriesNames(int solver);
std::vector<std::string> CountsSeriesNames(int solver);

void sensor_gui(const kvModel* m, const kvData* d);
void convergence_gui(const kvModel* m, const kvData* d, const ImVec2& size);
void counts_gui(const kvModel* m, const kvData* d, const ImVec2& size);

}  // namespace kinevo::studio
