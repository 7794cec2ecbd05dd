/*
 * Tests the sensor and solver charts on two levels. The helpers that turn model and solver data
 * into series, names and axis limits are called directly and their results compared with worked
 * values. The panels are drawn into a headless ImGui window, and the ImPlot objects they leave
 * behind are read back for series, legend entries, ticks and limits. The drawing tests fill the
 * solver statistics first, then run a frame and look the plots up by title while the window is
 * still open.
 */
#include "studio/ux/plot_panels.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/plot/plot.h"
#include "platform/plot/plot_internal.h"
#include "tests/studio/ux/sample_model.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::SampleModel;

std::vector<std::string> Names(const std::vector<SensorSeries>& series) {
  std::vector<std::string> names;
  for (const SensorSeries& s : series) names.push_back(s.name);
  return names;
}

TEST(SensorSeries, RunsOfOneTypeAndCutoffScaling) {
  SampleModel s;
  ASSERT_TRUE(s.m);
  kvModel* m = s.m.get();
  // The sample's sensors: jointpos (1), jointvel (1), framepos (3), clock (1), user (2).
  for (int i = 0; i < m->nsensordata; ++i) s.d->sensordata[i] = i + 1;
  std::vector<SensorSeries> series = BuildSensorSeries(m, s.d.get());
  ASSERT_EQ(Names(series),
            (std::vector<std::string>{"Sensor 0", "Sensor 1", "Sensor 2", "Sensor 3", "Sensor 4"}));
  // A scalar and then a three-axis sensor: x = 0, then 1, 2, 3 (stems from 0 to the value).
  EXPECT_EQ(series[0].points, (std::vector<double>{0, 0, 0, 1}));
  // Each value becomes a stem of two points, (x, 0) and (x, value), so four doubles. x is the
  // value's slot in sensordata: framepos fills slots 2 to 4, which hold 3, 4 and 5.
  EXPECT_EQ(series[2].points, (std::vector<double>{2, 0, 2, 3, 3, 0, 3, 4, 4, 0, 4, 5}));

  // Types A, A, B, A, A: three runs. A cutoff of 10 scales 5 to 0.5; 0 or below leaves it.
  const int types[] = {7, 7, 8, 7, 7};
  // Only the types change; sizes and addresses stay. The three runs therefore cover slots 0-1, 2-4
  // and 5-7, which gives 8, 12 and 12 doubles.
  for (int i = 0; i < 5; ++i) m->sensor_type[i] = types[i];
  m->sensor_cutoff[0] = 10;
  s.d->sensordata[0] = 5;
  // The value of sensor 1 is still 2 from the loop above and must come out as 2, neither divided
  // by the cutoff nor changed in sign.
  m->sensor_cutoff[1] = -2;
  m->sensor_cutoff[2] = 0;
  series = BuildSensorSeries(m, s.d.get());
  ASSERT_EQ(Names(series), (std::vector<std::string>{"Sensor 0", "Sensor 1", "Sensor 2"}));
  EXPECT_EQ(series[0].points, (std::vector<double>{0, 0, 0, 0.5, 1, 0, 1, 2}));
  EXPECT_EQ(series[1].points.size(), 12u);
  // Index 3 is the top of the run's first stem: slot 2 holds 3, and a cutoff of 0 must not divide
  // it.
  EXPECT_EQ(series[1].points[3], 3);
  EXPECT_EQ(series[2].points.size(), 12u);

  // Sensor data outside the model's is not read: of the last sensor's two scalars, one is left.
  m->sensor_adr[4] = m->nsensordata - 1;
  // The last run keeps the clock's stem and one of the two user values: 2 stems of 4 doubles make
  // 8.
  EXPECT_EQ(BuildSensorSeries(m, s.d.get())[2].points.size(), 8u);
}

TEST(SolverCharts, XMaxAndIslands) {
  SampleModel s;
  ASSERT_TRUE(s.m);
  kvData* d = s.d.get();
  // A large iteration count that must be ignored while there are no constraint rows; otherwise the
  // axis would reach past 10.
  d->solver_niter[0] = 500;
  EXPECT_EQ(SolverChartIslands(d), 0) << "no active constraint rows";
  EXPECT_EQ(SolverChartXMax(d), 10);
  d->nefc = 4;
  // Rows without any islands still count as one island, whose statistics are read from index 0.
  d->nisland = 0;
  EXPECT_EQ(SolverChartIslands(d), 1);
  // Up to 10 iterations the limit stays at 10. Beyond that the expected limits are multiples of
  // 60, with the bound itself included: 60 iterations still fit 60, while 61 move on to 120.
  for (auto [niter, x_max] : {std::pair{0, 10}, {10, 10}, {11, 60}, {60, 60}, {61, 120}}) {
    d->solver_niter[0] = niter;
    EXPECT_EQ(SolverChartXMax(d), x_max) << niter;
  }
  d->nisland = 25;
  d->solver_niter[0] = 1;
  // Index 19 is the last island counted when 25 are capped to 20. Its 70 iterations decide the
  // limit, not the single one of island 0, so the maximum runs over all counted islands.
  d->solver_niter[19] = 70;
  EXPECT_EQ(SolverChartIslands(d), 20);
  EXPECT_EQ(SolverChartXMax(d), 120);
}

TEST(SolverCharts, SeriesPerSolver) {
  using Names = std::vector<std::string>;
  // A higher solver number only appends names, so the position of a name within an island's series
  // is the same for every solver that has it.
  EXPECT_EQ(ConvergenceSeriesNames(0), (Names{"improvement"}));
  EXPECT_EQ(ConvergenceSeriesNames(2), (Names{"improvement", "gradient", "lineslope"}));
  EXPECT_EQ(CountsSeriesNames(0), (Names{"total", "active", "changed"}));
  EXPECT_EQ(CountsSeriesNames(1), (Names{"total", "active", "changed", "evals"}));
  EXPECT_EQ(CountsSeriesNames(2), (Names{"total", "active", "changed", "evals", "updates"}));
}

class PlotPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s_.m);
    // ui_ is constructed before SetUp and destroyed after TearDown, so it outlives this plot
    // context.
    plot_ = ImPlot::CreateContext();
    ImPlot::SetCurrentContext(plot_);
    // Three plots of the default height fit the headless display one above the other.
    ImPlot::GetStyle().PlotDefaultSize = ImVec2(400, 190);
  }
  void TearDown() override { ImPlot::DestroyContext(plot_); }

  // A solver run of two islands: improvement falling by 10 per iteration, from 1.
  void FillSolver(int solver) {
    kvData* d = s_.d.get();
    s_.m->opt.solver = solver;
    d->nefc = 30;
    d->nisland = 2;
    // The two islands' rows add up to nefc, 18 + 12 = 30, so a test can tell a per-island total
    // from the overall one.
    d->solver_nnz[0] = 18;
    d->solver_nnz[1] = 12;
    const int niter[] = {14, 6};
    for (int i = 0; i < 2; ++i) {
      d->solver_niter[i] = niter[i];
      for (int j = 0; j < niter[i]; ++j) {
        // Each island owns a block of kvNSOLVER entries, so island 1 starts at kvNSOLVER and not
        // right after the 14 entries of island 0.
        kvSolverStat& st = d->solver[i * kvNSOLVER + j];
        // The last iteration reports exactly 0, which a logarithmic axis has no place for; the
        // drawing test checks where it ends up.
        st.improvement = j == niter[i] - 1 ? 0 : std::pow(10.0, -j);
        st.gradient = std::pow(10.0, -j / 2.0);
        st.lineslope = 1e-2;
        st.nactive = 20 - j;
        st.nchange = j % 4;
        st.neval = 3 + j % 2;
        st.nupdate = 1;
      }
    }
  }

  // The three plots in a window; `after` runs inside it, where the plots are looked up.
  void Content(const std::function<void()>& after = {}) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(520, 600));
    ImGui::Begin("Plots");
    sensor_gui(s_.m.get(), s_.d.get());
    convergence_gui(s_.m.get(), s_.d.get(), ImVec2(-1, 0));
    counts_gui(s_.m.get(), s_.d.get(), ImVec2(-1, 0));
    if (after) after();
    ImGui::End();
  }
  // One frame of them.
  void Draw(const std::function<void()>& after) {
    kinevo::testing::RunFrame(ui_, [&] { Content(after); });
  }

  SampleModel s_;
  kinevo::testing::HeadlessImGui ui_;
  ImPlotContext* plot_ = nullptr;
};

TEST_F(PlotPanels, NoConstraintRowsGiveEmptyAxesToTen) {
  Draw([] {
    for (const char* title : {"Convergence vs iter", "Counts vs iter"}) {
      ImPlotPlot* plot = ImPlot::GetPlot(title);
      ASSERT_NE(plot, nullptr) << title;
      EXPECT_TRUE(plot->Series.empty()) << title;
      EXPECT_EQ(plot->XAxis().Min, 0) << title;
      EXPECT_EQ(plot->XAxis().Max, 10) << title;
    }
  });
}

TEST_F(PlotPanels, DrawnOnTheSampleModel) {
  FillSolver(2);
  // The eight values run from -4 to 10, a span of 14, over slots 0 to 7.
  for (int i = 0; i < s_.m->nsensordata; ++i) s_.d->sensordata[i] = 2.0 * i - 4;
  for (int frame = 0; frame < 2; ++frame) {
    Draw([&] {
      ImPlotPlot* sensors = ImPlot::GetPlot("Sensors");
      ASSERT_NE(sensors, nullptr);
      EXPECT_EQ(sensors->Series.size(), 5u);
      EXPECT_EQ(sensors->Series[0].Weight, 5);
      EXPECT_TRUE(sensors->Series[0].Segments);
      // Fitted to the stems with 10 % padding, whatever the first limits were.
      EXPECT_NEAR(sensors->XAxis().Min, -0.35, 1e-6);
      // The 10 % is split between both ends: 14 * 0.05 = 0.7 above the top value, and likewise 7 *
      // 0.05 = 0.35 to the left of slot 0.
      EXPECT_NEAR(sensors->YAxis().Max, 10 + 0.7, 1e-6);

      ImPlotPlot* convergence = ImPlot::GetPlot("Convergence vs iter");
      ASSERT_NE(convergence, nullptr);
      // The longer island has 14 iterations, more than 10, so the axis goes to 60.
      EXPECT_EQ(convergence->XAxis().Max, 60);
      EXPECT_TRUE(convergence->YAxis().IsLog());
      EXPECT_EQ(convergence->YAxis().Min, 1e-15);
      ASSERT_EQ(convergence->YAxis().Ticks.size(), 6u);
      EXPECT_EQ(convergence->YAxis().Ticks[0].Label, "1e-15");
      // One legend entry per name, one series per island and name.
      ASSERT_EQ(convergence->Items.Items.size(), 3u);
      ASSERT_EQ(convergence->Series.size(), 6u);
      const auto& improvement = convergence->Series[0].Points;
      ASSERT_EQ(improvement.size(), 14u);
      EXPECT_EQ(improvement[13].y, static_cast<float>(1e-15)) << "0 sits at the bottom";
      EXPECT_EQ(improvement[1].y, static_cast<float>(0.1)) << "single precision";
      // Series are ordered by island and then by name. With three names per island, index 3 is the
      // improvement of island 1, which ran 6 iterations.
      EXPECT_EQ(convergence->Series[3].Points.size(), 6u);

      ImPlotPlot* counts = ImPlot::GetPlot("Counts vs iter");
      ASSERT_NE(counts, nullptr);
      ASSERT_EQ(counts->Items.Items.size(), 5u);
      EXPECT_EQ(counts->Items.Location, ImPlotLocation_NorthEast);
      EXPECT_EQ(counts->YAxis().Max, 80);
      EXPECT_EQ(counts->Series[0].Points[0].y, 18) << "island 0's constraint rows";
      // Five names per island put the "total" of island 1 at index 5.
      EXPECT_EQ(counts->Series[5].Points[0].y, 12) << "island 1's constraint rows";
      // Index 1 is "active", filled as 20 - j, so iteration 3 shows 17.
      EXPECT_EQ(counts->Series[1].Points[3].y, 17);
    });
  }
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/plot_panels.png");
}

TEST_F(PlotPanels, SolverSeriesFollowTheSolver) {
  FillSolver(0);
  s_.d->nisland = 1;
  Draw([] {
    ImPlotPlot* counts = ImPlot::GetPlot("Counts vs iter");
    ASSERT_EQ(counts->Series.size(), 3u);
    EXPECT_EQ(counts->Items.Items[2].Label, "changed");
    // FillSolver left 18 in solver_nnz[0], so 30 shows that a single island takes its total from
    // nefc.
    EXPECT_EQ(counts->Series[0].Points[0].y, 30) << "one island: all active rows";
    EXPECT_EQ(ImPlot::GetPlot("Convergence vs iter")->Series.size(), 1u);
  });
}

// Hand-made solver statistics: the engine stand-in makes no constraint rows of its own.
TEST_F(PlotPanels, SolverLegendHidesAndHighlightsSeriesByName) {
  FillSolver(2);
  ImPlotPlot* convergence = nullptr;
  // The plot pointer is kept after the frame, and the item references below point into it. Reading
  // them after later frames shows the state those frames left, as long as the plot and its item
  // list stay in place.
  Draw([&] { convergence = ImPlot::GetPlot("Convergence vs iter"); });
  ASSERT_NE(convergence, nullptr);
  ASSERT_EQ(convergence->Items.Items.size(), 3u);
  const ImPlotItem& improvement = convergence->Items.Items[0];
  const ImPlotItem& gradient = convergence->Items.Items[1];
  ASSERT_EQ(gradient.Label, "gradient");
  EXPECT_EQ(convergence->Series.size(), 6u);

  // A click on "gradient" hides it on both islands; it stays hidden in later frames.
  kinevo::testing::Click(
      ui_, [&] { Content(); }, gradient.LegendRect.GetCenter());
  EXPECT_FALSE(gradient.Show);
  const ImVec2 on_improvement = improvement.LegendRect.GetCenter();
  // ImGui queues the event and applies it when a later frame starts, so hovering shows only after
  // the frames below have run.
  ImGui::GetIO().AddMousePosEvent(on_improvement.x, on_improvement.y);
  for (int frame = 0; frame < 2; ++frame) Draw([] {});
  // Three names on two islands make 6 series; hiding "gradient" removes one per island. Item is
  // the index into the legend entries, and "gradient" is entry 1.
  ASSERT_EQ(convergence->Series.size(), 4u);
  for (const ImPlotSeries& series : convergence->Series) EXPECT_NE(series.Item, 1);
  EXPECT_TRUE(improvement.LegendHovered);
  EXPECT_FALSE(gradient.LegendHovered);
  // The counts chart's series of other names are untouched.
  Draw([] { EXPECT_EQ(ImPlot::GetPlot("Counts vs iter")->Series.size(), 10u); });
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/plot_legend.png");
}

TEST_F(PlotPanels, NoSensorsNoPlot) {
  // All sizes are zero, so the model has no sensors.
  kvModel sizes{};
  char error[256] = "";
  kinevo::ModelPtr m(kv_makeModel(&sizes, error, sizeof(error)));
  ASSERT_NE(m, nullptr) << error;
  kinevo::DataPtr d(kv_makeData(m.get()));
  kinevo::testing::RunFrame(ui_, [&] {
    ImGui::Begin("Plots");
    sensor_gui(m.get(), d.get());
    EXPECT_EQ(ImPlot::GetPlot("Sensors"), nullptr);
    ImGui::End();
  });
  // The style belongs to the whole ImPlot context. The padding for the sensor stems must not
  // remain in it, even when no plot is drawn, or other fitted plots would get it too.
  EXPECT_EQ(ImPlot::GetStyle().FitPadding.x, 0);
}

}  // namespace
}  // namespace kinevo::studio
