// The plotting layer: axes (fixed, fitted, log10), ticks, series read within their data, items
// and legend, on a headless Dear ImGui context.
#include "platform/plot/plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/plot/plot_internal.h"
#include "tests/studio/ux/ux_test_support.h"

namespace {

using kinevo::testing::HeadlessImGui;

// Pulls out the values so that a whole list can be compared at once, which checks the count and
// the order as well.
std::vector<double> TickValues(const std::vector<ImPlotTick>& ticks) {
  std::vector<double> values;
  for (const ImPlotTick& t : ticks) values.push_back(t.Value);
  return values;
}

// The same for the label texts, which shows the effect of the format given to DefaultTicks.
std::vector<std::string> TickLabels(const std::vector<ImPlotTick>& ticks) {
  std::vector<std::string> labels;
  for (const ImPlotTick& t : ticks) labels.push_back(t.Label);
  return labels;
}

TEST(PlotTicks, LinearTicksAreOneTwoOrFiveTimesAPowerOfTen) {
  // The count is a target for choosing the step, not a limit: 10 / 5 gives a step of 2, and with
  // both ends included that makes six ticks.
  EXPECT_EQ(TickValues(ImPlot::DefaultTicks(0, 10, false, 5, nullptr)),
            (std::vector<double>{0, 2, 4, 6, 8, 10}));
  // 200 / 4 gives a step of 50 and five ticks. The grid passes through zero, with multiples of the
  // step on both sides.
  EXPECT_EQ(TickValues(ImPlot::DefaultTicks(-100, 100, false, 4, nullptr)),
            (std::vector<double>{-100, -50, 0, 50, 100}));
  EXPECT_EQ(TickLabels(ImPlot::DefaultTicks(0, 0.3, false, 3, "%.1f")),
            (std::vector<std::string>{"0.0", "0.1", "0.2", "0.3"}));
  // Near zero a tick is exactly zero, not a rounding residue.
  for (const ImPlotTick& t : ImPlot::DefaultTicks(-0.7, 0.7, false, 7, nullptr)) {
    // Picks out the tick at zero. Reaching it by adding 0.2 three times to -0.6 would leave about
    // 5.6e-17, which a %g label would show in full.
    if (std::fabs(t.Value) < 1e-3) {
      EXPECT_EQ(t.Value, 0.0);
    }
  }
  // Degenerate and non-finite ranges give no ticks; huge ranges stay bounded.
  EXPECT_TRUE(ImPlot::DefaultTicks(1, 1, false, 5, nullptr).empty());
  EXPECT_TRUE(
      ImPlot::DefaultTicks(0, std::numeric_limits<double>::infinity(), false, 5, nullptr).empty());
  // Bounds the number of ticks from above only; how many such a range gets is left open.
  EXPECT_LE(ImPlot::DefaultTicks(-1e300, 1e300, false, 5, nullptr).size(), 12u);
}

TEST(PlotTicks, LogTicksArePowersOfTen) {
  // The exponents run from -3 to 0, both ends included, which makes four ticks.
  EXPECT_EQ(TickValues(ImPlot::DefaultTicks(1e-3, 1, true, 10, nullptr)),
            (std::vector<double>{1e-3, 1e-2, 1e-1, 1}));
  // The ends are not powers of ten and get no ticks of their own. The decades inside 0.5 to 2000
  // are 10^0 to 10^3.
  EXPECT_EQ(TickLabels(ImPlot::DefaultTicks(0.5, 2000, true, 10, "%.0e")),
            (std::vector<std::string>{"1e+00", "1e+01", "1e+02", "1e+03"}));
  // More decades than ticks: every n-th decade.
  EXPECT_EQ(ImPlot::DefaultTicks(1e-15, 1, true, 4, nullptr).size(), 4u);
  // Within one decade: linear ticks; a non-positive end: none.
  EXPECT_FALSE(ImPlot::DefaultTicks(2, 8, true, 4, nullptr).empty());
  // Zero has no logarithm, so there is no decade to start from, and an empty list is returned
  // instead of a loop from minus infinity.
  EXPECT_TRUE(ImPlot::DefaultTicks(0, 8, true, 4, nullptr).empty());
}

TEST(PlotTicks, FormatsTakeExactlyOneDouble) {
  EXPECT_EQ(ImPlot::FormatTick("%.0e", 1e-15), "1e-15");
  // A doubled percent sign is text and does not count as a second conversion. 2.25 is exact in
  // binary, so the tie rounds to the even digit, 2.2.
  EXPECT_EQ(ImPlot::FormatTick("%.1f%%", 2.25), "2.2%");
  EXPECT_EQ(ImPlot::FormatTick("%+08.3f", 1.5), "+001.500");
  // Anything else falls back to %g rather than reading arguments that are not there.
  for (const char* bad : {"%s", "%d", "%f %f", "%*f", "no conversion", "%", "%n", ""}) {
    // The list covers conversions of another type (%s, %d), more than one argument (two %f, or the
    // width taken by %*f), a write through a pointer (%n) and strings with no complete conversion.
    // %g prints 0.5 as "0.5" for each.
    EXPECT_EQ(ImPlot::FormatTick(bad, 0.5), "0.5") << bad;
  }
  EXPECT_EQ(ImPlot::FormatTick(nullptr, 0.5), "0.5");
}

TEST(PlotTicks, LogTransformTakesNonPositiveValuesAsTheSmallestDouble) {
  ImPlotAxis axis;
  axis.Scale = ImPlotScale_Log10;
  EXPECT_DOUBLE_EQ(ImPlot::TransformForward(axis, 1e-15), -15);
  EXPECT_DOUBLE_EQ(ImPlot::TransformInverse(axis, -3), 1e-3);
  // log10 of 0 is minus infinity and that of -5 is not a number. Either would spread into the
  // pixel positions computed from it, so the transform has to stay finite.
  EXPECT_TRUE(std::isfinite(ImPlot::TransformForward(axis, 0)));
  EXPECT_TRUE(std::isfinite(ImPlot::TransformForward(axis, -5)));
  axis.Scale = ImPlotScale_Linear;
  // The replacement of non-positive values belongs to the log scale; a linear axis passes negative
  // values through.
  EXPECT_EQ(ImPlot::TransformForward(axis, -5), -5);
}

// Gives each test its own plot context on a headless ImGui. Within a test the plots live on from
// frame to frame, which the tests of conditions, colours and hidden entries depend on.
class Plot : public ::testing::Test {
 protected:
  void SetUp() override {
    plot_context_ = ImPlot::CreateContext();
    ImPlot::SetCurrentContext(plot_context_);
  }
  // TearDown runs before the fixture's members are destroyed, so the plot context goes away while
  // the ImGui context in ui_ still exists.
  void TearDown() override { ImPlot::DestroyContext(plot_context_); }

  // One frame with `draw` inside a window; returns the plot "P" of that window.
  template <typename Draw>
  ImPlotPlot* Frame(Draw draw) {
    ui_.NewFrame();
    // A fixed position and size keep the layout the same in each frame, so a legend rectangle read
    // from one frame can be used to aim the mouse in the next.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("W");
    // EndPlot belongs only to a BeginPlot that returned true, while ImGui::End below is needed in
    // either case.
    if (ImPlot::BeginPlot("P", ImVec2(-1, 300))) {
      draw();
      ImPlot::EndPlot();
    }
    // Looked up before ImGui::End, while "W" is still the current window and the plot's name is
    // resolved in it.
    ImPlotPlot* plot = ImPlot::GetPlot("P");
    ImGui::End();
    ui_.EndFrame();
    return plot;
  }

  HeadlessImGui ui_;
  ImPlotContext* plot_context_ = nullptr;
};

TEST_F(Plot, FixedLimitsOnceOrAlways) {
  double lo = 0, hi = 5;
  // Captures `lo` and `hi` by reference, so the second frame passes the new limits through the
  // same lambda.
  auto draw = [&] {
    ImPlot::SetupAxisLimits(ImAxis_X1, lo, hi, ImPlotCond_Once);
    // In the first frame this passes 0 and -5 and must give Min -5, Max 0. In the second it passes
    // -1 and -3, hence the -3 expected below.
    ImPlot::SetupAxisLimits(ImAxis_Y1, -lo, -hi, ImPlotCond_Always);  // reversed: ordered
  };
  ImPlotPlot* plot = Frame(draw);
  ASSERT_NE(plot, nullptr);
  EXPECT_EQ(plot->XAxis().Min, 0);
  EXPECT_EQ(plot->XAxis().Max, 5);
  EXPECT_EQ(plot->YAxis().Min, -5);
  EXPECT_EQ(plot->YAxis().Max, 0);
  lo = 1, hi = 3;
  plot = Frame(draw);
  EXPECT_EQ(plot->XAxis().Max, 5) << "Once: only the first frame";
  EXPECT_EQ(plot->YAxis().Min, -3) << "Always: every frame";
  EXPECT_GT(plot->PlotRect.GetWidth(), 100);
  EXPECT_GT(plot->PlotRect.GetHeight(), 100);
}

TEST_F(Plot, AutoFitFollowsTheDataWithPaddingUnlessTheAxisIsFixed) {
  const double xs[] = {2, 4, 6};
  const double ys[] = {-1, 3, 1};
  // Stays pushed for the whole frame and is popped after it. The padding is a fraction of the
  // data's extent, set separately for x and y.
  ImPlot::PushStyleVar(ImPlotStyleVar_FitPadding, ImVec2(0.1f, 0.5f));
  ImPlotPlot* plot = Frame([&] {
    ImPlot::SetupAxis(ImAxis_X1, "x", ImPlotAxisFlags_AutoFit);
    ImPlot::SetupAxis(ImAxis_Y1, "y", ImPlotAxisFlags_AutoFit);
    // The limits of 0 to 100 apply once and do not stop the fit: the axis ends up around the data,
    // not at 100.
    ImPlot::SetupAxisLimits(ImAxis_X1, 0, 100, ImPlotCond_Once);
    ImPlot::PlotLine("line", xs, ys, 3);
  });
  ImPlot::PopStyleVar();
  EXPECT_NEAR(plot->XAxis().Min, 2 - 0.2, 1e-6);  // half of 10 % of the extent on each side
  EXPECT_NEAR(plot->XAxis().Max, 6 + 0.2, 1e-6);
  // The y values span 4, so a padding of 0.5 adds 2 in total, 1 below -1 and 1 above 3.
  EXPECT_NEAR(plot->YAxis().Min, -1 - 1, 1e-6);
  EXPECT_NEAR(plot->YAxis().Max, 3 + 1, 1e-6);
  EXPECT_EQ(ImPlot::GetStyle().FitPadding.x, 0);

  plot = Frame([&] {
    ImPlot::SetupAxis(ImAxis_X1, "x", ImPlotAxisFlags_AutoFit);
    // Limits with Always win over AutoFit, although the data would give 2 to 6.
    ImPlot::SetupAxisLimits(ImAxis_X1, 0, 10, ImPlotCond_Always);
    ImPlot::PlotLine("line", xs, ys, 3);
  });
  EXPECT_EQ(plot->XAxis().Min, 0);
  EXPECT_EQ(plot->XAxis().Max, 10);
}

TEST_F(Plot, LogAxisWithGivenTicksOnly) {
  const double ticks[] = {1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1, 10};
  ImPlotPlot* plot = Frame([&] {
    ImPlot::SetupAxisFormat(ImAxis_Y1, "%.0e");
    ImPlot::SetupAxisLimits(ImAxis_Y1, 1e-15, 1, ImPlotCond_Always);
    ImPlot::SetupAxisScale(ImAxis_Y1, ImPlotScale_Log10);
    ImPlot::SetupAxisTicks(ImAxis_Y1, ticks, 7);
  });
  const ImPlotAxis& y = plot->YAxis();
  EXPECT_TRUE(y.IsLog());
  // 10 lies outside the range and is left out.
  EXPECT_EQ(TickLabels(y.Ticks),
            (std::vector<std::string>{"1e-15", "1e-12", "1e-09", "1e-06", "1e-03", "1e+00"}));

  // Keeping the default ticks adds the decades; a log axis given 0 as a limit still draws.
  plot = Frame([&] {
    // Zero cannot be shown on a log axis, so the lower limit has to be replaced by something
    // positive. The exact value is left open below.
    ImPlot::SetupAxisLimits(ImAxis_Y1, 0, 100, ImPlotCond_Always);
    ImPlot::SetupAxisScale(ImAxis_Y1, ImPlotScale_Log10);
    // Passes the single tick 1 with no labels of its own; the last argument keeps the default
    // ticks. More than one tick in the result shows that they were added.
    ImPlot::SetupAxisTicks(ImAxis_Y1, ticks + 5, 1, nullptr, true);
  });
  EXPECT_GT(plot->YAxis().Min, 0);
  EXPECT_GT(plot->YAxis().Ticks.size(), 1u);
}

TEST_F(Plot, SeriesReadOnlyWithinTheirData) {
  // Each series reads elements [0, count) of its data, `stride` bytes apart, whatever the offset.
  struct Pair {
    double x, y;
  };
  const Pair pairs[3] = {{0, 10}, {1, 11}, {2, 12}};
  const double values[4] = {5, 6, 7, 8};
  ImPlotPlot* plot = Frame([&] {
    // The x and y values are interleaved, so a stride of sizeof(Pair) steps from one x to the
    // next. An offset of 4 in 3 elements starts at 4 mod 3 = 1, and the order read is 1, 2, 0.
    ImPlot::PlotLine("wrapped", &pairs[0].x, &pairs[0].y, 3, 0, 4, sizeof(Pair));
    // The argument after the count is the x step, followed by the x start. An offset of -1 reads
    // elements 3, 0, 1, 2, that is 8, 5, 6, 7.
    ImPlot::PlotLine("negative offset", values, 4, 1, 0, 0, -1);
    ImPlot::PlotLine("empty", values, 0);
    ImPlot::PlotLine("negative count", values, -3);
    ImPlot::PlotLine("bad stride", values, 4, 1, 0, 0, 0, 0);
    ImPlot::PlotLine("null", nullptr, nullptr, 5);
    ImPlot::PlotLineG("null getter", nullptr, nullptr, 5);
  });
  // Calls without usable data still record a series, but an empty one. The loop below checks the
  // five of them.
  ASSERT_EQ(plot->Series.size(), 7u);
  const auto& wrapped = plot->Series[0].Points;
  ASSERT_EQ(wrapped.size(), 3u);
  EXPECT_EQ(wrapped[0].x, 1);  // offset 4 wraps to 1
  EXPECT_EQ(wrapped[1].x, 2);
  EXPECT_EQ(wrapped[2].y, 10);
  const auto& negative = plot->Series[1].Points;
  ASSERT_EQ(negative.size(), 4u);
  EXPECT_EQ(negative[0].y, 8);  // offset -1 starts at the last element
  EXPECT_EQ(negative[1].y, 5);
  EXPECT_EQ(negative[0].x, 0);  // x counts the points drawn
  for (size_t i = 2; i < plot->Series.size(); ++i) {
    EXPECT_TRUE(plot->Series[i].Points.empty()) << i;
  }
}

TEST_F(Plot, GetterIsAskedOnlyForItsPoints) {
  struct Probe {
    int calls = 0;
    int largest = -1;
  } probe;
  // Captures nothing, so that it converts to a plain function pointer. The counters therefore
  // travel through the `data` pointer.
  auto getter = [](int idx, void* data) {
    auto* p = static_cast<Probe*>(data);
    ++p->calls;
    p->largest = std::max(p->largest, idx);
    return ImPlotPoint(idx, idx * idx);
  };
  ImPlotPlot* plot = Frame([&] { ImPlot::PlotLineG("g", getter, &probe, 6); });
  // One call per point: fitting or drawing must not ask the getter again, and it must not be asked
  // for index 6.
  EXPECT_EQ(probe.calls, 6);
  EXPECT_EQ(probe.largest, 5);
  EXPECT_EQ(plot->Series[0].Points[5].y, 25);
}

TEST_F(Plot, ItemsShareAColourAndLegendEntryByLabel) {
  const double a[] = {0, 1}, b[] = {1, 0};
  ImPlotPlot* plot = Frame([&] {
    ImPlot::SetupLegend(ImPlotLocation_NorthEast);
    ImPlot::PlotLine("first", a, 2);
    // The automatic colour keeps the next one from the colormap, so this call changes the line
    // weight alone.
    ImPlot::SetNextLineStyle(IMPLOT_AUTO_COL, 5);
    ImPlot::PlotLine("second##island 0", b, 2);
    ImPlot::PlotLine("first", b, 2);
    ImPlot::SetNextLineStyle(ImVec4(1, 0, 0, 1));
    ImPlot::PlotLine("third", b, 2);
  });
  // Four series make three items, because both "first" lines share item 0. The part of a label
  // from ## on is not shown in the legend.
  ASSERT_EQ(plot->Items.Items.size(), 3u);
  EXPECT_EQ(plot->Items.Items[0].Label, "first");
  EXPECT_EQ(plot->Items.Items[1].Label, "second");
  EXPECT_EQ(plot->Items.Items[0].Color,
            ImGui::ColorConvertFloat4ToU32(ImPlot::GetColormapColor(0)));
  EXPECT_EQ(plot->Items.Items[1].Color,
            ImGui::ColorConvertFloat4ToU32(ImPlot::GetColormapColor(1)));
  EXPECT_EQ(plot->Items.Items[2].Color, IM_COL32(255, 0, 0, 255));
  EXPECT_EQ(plot->Series[2].Item, 0);
  EXPECT_EQ(plot->Series[0].Weight, 1);
  EXPECT_EQ(plot->Series[1].Weight, 5) << "the next style applies to one series";
  EXPECT_EQ(plot->Series[2].Weight, 1);
  EXPECT_EQ(plot->Items.Location, ImPlotLocation_NorthEast);

  // A later frame keeps the colours; an item not drawn is not seen.
  plot = Frame([&] { ImPlot::PlotLine("second##island 0", b, 2); });
  // "second" is now the first line drawn, yet it keeps colour 1. The colour goes with the item,
  // not with the order of drawing in a frame.
  EXPECT_EQ(plot->Items.Items[1].Color,
            ImGui::ColorConvertFloat4ToU32(ImPlot::GetColormapColor(1)));
  EXPECT_FALSE(plot->Items.Items[0].SeenThisFrame);
  EXPECT_TRUE(plot->Items.Items[1].SeenThisFrame);
}

// The vertical extent, in pixels, of the vertices of colour `col` right of `min_x` in the last
// frame drawn (the thickness of a horizontal line of that colour, with its anti-aliased edge), or
// a negative number when there are none.
float DrawnThickness(ImU32 col, float min_x) {
  // With no matching vertex these start values remain and the result is -2e9, the negative number
  // that stands for nothing drawn.
  float lo = 1e9f, hi = -1e9f;
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
    for (const ImDrawVert& v : list->VtxBuffer) {
      // The limit in x keeps the legend's own sample of the colour out of the measurement.
      if (v.col != col || v.pos.x <= min_x) continue;
      lo = std::min(lo, v.pos.y);
      hi = std::max(hi, v.pos.y);
    }
  }
  return hi - lo;
}

TEST_F(Plot, LegendEntriesHideShowAndHighlightTheirSeries) {
  const double low[] = {1, 1, 1}, high[] = {9, 9, 9};
  auto draw = [&] {
    ImPlot::SetupAxis(ImAxis_Y1, nullptr, ImPlotAxisFlags_AutoFit);
    ImPlot::SetNextLineStyle(IMPLOT_AUTO_COL, 2);
    ImPlot::PlotLine("low", low, 3);
    ImPlot::PlotLine("high##island 0", high, 3);
    ImPlot::PlotLine("high##island 0", high, 3);
  };
  auto at_centre = [](const ImPlotItem& item) {
    // The event is queued and takes effect with the next frame, so a Frame call must follow before
    // hovering can be checked. The rectangle is the one from the last frame drawn.
    ImGui::GetIO().AddMousePosEvent(item.LegendRect.GetCenter().x, item.LegendRect.GetCenter().y);
  };
  ImGui::GetIO().AddMousePosEvent(590, 390);  // away from the legend
  ImPlotPlot* plot = Frame(draw);
  ASSERT_EQ(plot->Items.Items.size(), 2u);
  // These references are used until the end of the test. The later frames draw the same two
  // labels, so P's item list does not grow, which could move its elements.
  const ImPlotItem& low_item = plot->Items.Items[0];
  const ImPlotItem& high_item = plot->Items.Items[1];
  EXPECT_EQ(plot->YAxis().Max, 9);
  EXPECT_FALSE(low_item.LegendRect.Overlaps(high_item.LegendRect));
  const float right_of_legend = low_item.LegendRect.Max.x + 1;
  const float plain = DrawnThickness(low_item.Color, right_of_legend);
  EXPECT_GT(plain, 0);

  // Hovering an entry draws its series twice as thick: 2 pixels more for a weight of 2.
  at_centre(low_item);
  plot = Frame(draw);
  EXPECT_TRUE(low_item.LegendHovered);
  EXPECT_FALSE(high_item.LegendHovered);
  // A weight of 2 doubled is 4. Comparing with the plain thickness cancels the edge that is part
  // of both measurements.
  EXPECT_NEAR(DrawnThickness(low_item.Color, right_of_legend) - plain, 2, 1e-3);

  // A click (press, then release) on "high" hides both of its series: not drawn, not fitted, the
  // entry still listed; the state stays over frames.
  at_centre(high_item);
  // Lets the mouse arrive over the entry before the button goes down, so that the press starts on
  // "high".
  Frame(draw);
  ImGui::GetIO().AddMouseButtonEvent(0, true);
  Frame(draw);
  EXPECT_TRUE(high_item.Show) << "a press alone changes nothing";
  ImGui::GetIO().AddMouseButtonEvent(0, false);
  plot = Frame(draw);
  EXPECT_FALSE(high_item.Show);
  EXPECT_LT(DrawnThickness(high_item.Color, right_of_legend), 0) << "nothing of its colour drawn";
  ImGui::GetIO().AddMousePosEvent(590, 390);
  plot = Frame(draw);
  // A hidden line leaves no series at all, so "low" is the only one recorded.
  ASSERT_EQ(plot->Series.size(), 1u);
  EXPECT_EQ(plot->Series[0].Item, 0);
  // The remaining data are all 1 and have no extent, so the fitted range is widened by 0.5: 1 +
  // 0.5 = 1.5.
  EXPECT_EQ(plot->YAxis().Max, 1.5) << "fitted to the shown series only";
  EXPECT_TRUE(high_item.SeenThisFrame);
  EXPECT_GT(high_item.LegendRect.GetArea(), 0) << "the hidden entry stays in the legend";

  // Another plot's series of the same name are its own.
  ui_.NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::Begin("W");
  ASSERT_TRUE(ImPlot::BeginPlot("Q", ImVec2(-1, 300)));
  // The label is the same as the hidden one in P, drawn in the same window. Hiding is kept per
  // plot, so this line is recorded.
  ImPlot::PlotLine("high##island 0", high, 3);
  ImPlot::EndPlot();
  EXPECT_EQ(ImPlot::GetPlot("Q")->Series.size(), 1u);
  ImGui::End();
  ui_.EndFrame();

  // A second click shows them again.
  at_centre(high_item);
  Frame(draw);
  ImGui::GetIO().AddMouseButtonEvent(0, true);
  Frame(draw);
  ImGui::GetIO().AddMouseButtonEvent(0, false);
  Frame(draw);
  // One frame more than the release needs, so that the series are counted in a frame that began
  // with the entry already shown: "low" and both "high" lines.
  plot = Frame(draw);
  EXPECT_TRUE(high_item.Show);
  EXPECT_EQ(plot->Series.size(), 3u);
  EXPECT_EQ(plot->YAxis().Max, 9);
}

TEST_F(Plot, NoLegendTakesNoMouse) {
  const double v[] = {1, 2};
  ui_.NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(600, 400));
  ImGui::Begin("W");
  // The frame is written out because the helper passes no plot flags.
  ASSERT_TRUE(ImPlot::BeginPlot("N", ImVec2(-1, 300), ImPlotFlags_NoLegend));
  ImPlot::PlotLine("line", v, 2);
  ImPlot::EndPlot();
  const ImPlotItem& item = ImPlot::GetPlot("N")->Items.Items[0];
  // The item itself still exists, since it holds the line's colour. Its rectangle stays empty, so
  // there is nothing for the mouse to hit.
  EXPECT_EQ(item.LegendRect.GetArea(), 0);
  EXPECT_FALSE(item.LegendHovered);
  ImGui::End();
  ui_.EndFrame();
}

TEST_F(Plot, NonFinitePointsAndFarAwayValuesDrawSafely) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double xs[] = {0, 1, 2, 3, 4, 5};
  // Mixes a gap (nan), an infinity and finite values whose span of 2e300 still fits in a double.
  // The fit has to skip the non-finite ones, or the limits would not be finite.
  const double ys[] = {1, nan, 1e300, -inf, 0, -1e300};
  ImPlotPlot* plot = Frame([&] {
    ImPlot::SetupAxis(ImAxis_Y1, nullptr, ImPlotAxisFlags_AutoFit);
    ImPlot::PlotLine("line", xs, ys, 6);
    // Takes the points in pairs: (0, 1), (2, 3) and (4, 5). Only the last pair has two finite
    // ends.
    ImPlot::PlotLine("segments", xs, ys, 6, ImPlotLineFlags_Segments);
  });
  EXPECT_TRUE(std::isfinite(plot->YAxis().Min));
  EXPECT_TRUE(std::isfinite(plot->YAxis().Max));
  // Every vertex the frame drew is finite.
  ImDrawData* data = ImGui::GetDrawData();
  ASSERT_NE(data, nullptr);
  for (const ImDrawList* list : data->CmdLists) {
    for (const ImDrawVert& v : list->VtxBuffer) {
      // ASSERT stops at the first bad vertex instead of reporting a failure for each one.
      ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
    }
  }
}

TEST_F(Plot, CallsOutsideAPlotAreIgnored) {
  ui_.NewFrame();
  ImGui::Begin("W");
  const double v[] = {1, 2};
  // No plot is open here, so these calls have to return without using the current plot, which is
  // null.
  ImPlot::SetupAxis(ImAxis_X1, "x");
  ImPlot::SetupAxisLimits(ImAxis_COUNT, 0, 1);
  ImPlot::PlotLine("line", v, 2);
  ImPlot::EndPlot();
  ASSERT_TRUE(ImPlot::BeginPlot("P"));
  // The refused call leaves "P" open and needs no EndPlot of its own; the calls below still go to
  // "P".
  EXPECT_FALSE(ImPlot::BeginPlot("nested")) << "one plot at a time";
  ImPlot::SetupAxisLimits(ImAxis_Y3, 0, 1);  // accepted, not drawn
  // Closes the setup phase. The limits set after it would make the minimum 7, and the check for 0
  // shows that they had no effect.
  ImPlot::SetupFinish();
  ImPlot::SetupAxisLimits(ImAxis_X1, 7, 8, ImPlotCond_Always);  // after the setup: ignored
  ImPlot::EndPlot();
  EXPECT_EQ(ImPlot::GetPlot("P")->XAxis().Min, 0);
  EXPECT_EQ(plot_context_->CurrentPlot, nullptr);
  ImGui::End();
  ui_.EndFrame();
}

TEST_F(Plot, AbandonedPlotStartsCleanNextFrame) {
  ui_.NewFrame();
  ImGui::Begin("W");
  const double v[] = {1, 2};
  ASSERT_TRUE(ImPlot::BeginPlot("P"));
  ImPlot::PlotLine("line", v, 2);
  // Closes the plot without EndPlot. If it stayed current, BeginPlot in the next frame would be
  // refused as a nested plot.
  ImPlot::AbandonOpenPlot();
  ImGui::End();
  ui_.EndFrame();
  EXPECT_EQ(plot_context_->CurrentPlot, nullptr);
  // Draws nothing into "P", so a series found afterwards could only be left over from the
  // abandoned frame.
  ImPlotPlot* plot = Frame([] {});
  EXPECT_TRUE(plot->Series.empty());
}

}  // namespace
