// The plotting layer's context: its style stacks and the working state of the plot being drawn.
#pragma once

#include <imgui_internal.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/plot/plot.h"

// One legend entry: the series of a plot drawn under one label.
struct ImPlotItem {
  ImPlotItem() = default;
  ImPlotItem(ImGuiID id, bool seen) : ID(id), SeenThisFrame(seen) {}

  ImGuiID ID = 0;
  bool SeenThisFrame = false;
  std::string Label;  // as shown, up to "##"
  ImU32 Color = 0;
  // Clicking the legend entry hides or shows the entry's series; kept from frame to frame. A
  // hidden series is neither drawn nor fitted.
  bool Show = true;
  // The entry is under the mouse: its series are drawn highlighted (twice as thick).
  bool LegendHovered = false;
  ImRect LegendRect;  // the entry's place in the last legend drawn (empty when not shown)
};

struct ImPlotItemGroup {
  std::vector<ImPlotItem> Items;
  int ColormapIdx = 0;  // the next automatic colour
  ImPlotLocation Location = ImPlotLocation_NorthWest;
};

// One series submitted this frame, in data coordinates, drawn when the plot ends (so that axes
// fitted to the data show this frame's data).
struct ImPlotSeries {
  int Item = 0;  // index into the plot's items
  float Weight = 1;
  bool Segments = false;
  std::vector<ImPlotPoint> Points;
};

struct ImPlotTick {
  double Value = 0;
  std::string Label;
};

struct ImPlotAxis {
  ImPlotAxisFlags Flags = 0;
  std::string Label;
  std::string Format;  // empty: "%g"
  ImPlotScale Scale = ImPlotScale_Linear;
  double Min = 0;  // the range shown
  double Max = 1;
  // Limits asked for this frame.
  bool HasRange = false;
  ImPlotCond RangeCond = ImPlotCond_None;
  double RangeMin = 0;
  double RangeMax = 1;
  // Ticks given this frame.
  bool HasTicks = false;
  bool KeepDefaultTicks = false;
  std::vector<double> TickValues;
  std::vector<std::string> TickLabels;  // empty: labelled by the format
  // The extent of this frame's data on this axis (finite values; positive ones on a log axis).
  double FitMin = 0;
  double FitMax = 0;
  bool FitValid = false;
  // The ticks drawn in the last EndPlot.
  std::vector<ImPlotTick> Ticks;

  bool IsLog() const { return Scale == ImPlotScale_Log10; }
  bool IsLocked() const { return HasRange && RangeCond == ImPlotCond_Always; }
  void ResetFrame() {
    HasRange = false;
    HasTicks = false;
    KeepDefaultTicks = false;
    TickValues.clear();
    TickLabels.clear();
    FitValid = false;
  }
};

struct ImPlotPlot {
  ImGuiID ID = 0;
  ImPlotItemGroup Items;
  ImPlotFlags Flags = 0;
  bool Initialized = false;  // shown in an earlier frame
  bool SetupLocked = false;
  std::string Title;  // as shown, up to "##"
  ImRect FrameRect;
  ImRect PlotRect;  // the data area, known once the plot ends
  ImPlotAxis Axes[ImAxis_COUNT];
  std::vector<ImPlotSeries> Series;

  ImPlotAxis& XAxis() { return Axes[ImAxis_X1]; }
  ImPlotAxis& YAxis() { return Axes[ImAxis_Y1]; }
};

struct ImPlotSubplot {
  ImGuiID ID = 0;
  ImPlotItemGroup Items;
};

struct ImPlotAlignmentData {
  float PadA = 0;
  float PadB = 0;
};

// Requests made for the next plot or item, consumed when it begins.
struct ImPlotNextPlotData {
  bool HasRange[2] = {false, false};
  double Range[2][2] = {};
  bool Fit[2] = {false, false};
  double* LinkMin[2] = {nullptr, nullptr};
  double* LinkMax[2] = {nullptr, nullptr};
  void Reset() { *this = ImPlotNextPlotData(); }
};

struct ImPlotNextItemData {
  ImVec4 Colors[ImPlotCol_COUNT] = {};
  bool HasColor[ImPlotCol_COUNT] = {};
  float LineWeight = -1;
  void Reset() { *this = ImPlotNextItemData(); }
};

struct ImPlotAnnotation {
  ImVec2 Pos;
  ImU32 Color = 0;
};

struct ImPlotColorMod {
  ImPlotCol Col = 0;
  ImVec4 Backup;
};

struct ImPlotStyleMod {
  ImPlotStyleVar Var = 0;
  float Backup = 0;
  ImVec2 BackupVec;  // for the ImVec2 variables
};

struct ImPlotContext {
  ImPlotStyle Style;
  // Every plot seen, by its identifier in the window's ID stack.
  std::unordered_map<ImGuiID, std::unique_ptr<ImPlotPlot>> Plots;
  std::vector<ImPlotColorMod> ColorModifiers;
  std::vector<ImPlotStyleMod> StyleModifiers;
  std::vector<ImPlotColormap> ColormapModifiers;

  // Working state while a plot or a subplot grid is open.
  ImPlotPlot* CurrentPlot = nullptr;
  ImPlotSubplot* CurrentSubplot = nullptr;
  ImPlotItemGroup* CurrentItems = nullptr;
  ImPlotItem* CurrentItem = nullptr;
  ImPlotItem* PreviousItem = nullptr;
  ImPlotAlignmentData* CurrentAlignmentH = nullptr;
  ImPlotAlignmentData* CurrentAlignmentV = nullptr;
  ImPlotNextPlotData NextPlotData;
  ImPlotNextItemData NextItemData;
  std::vector<ImPlotAnnotation> Annotations;
  std::vector<ImPlotAnnotation> Tags;
  bool OpenContextThisFrame = false;
  int DigitalPlotItemCnt = 0;
  int DigitalPlotOffset = 0;
};

namespace ImPlot {

// The plot with this identifier, or null when it was never begun.
ImPlotPlot* GetPlot(ImGuiID id);
// The plot last begun under `title_id` in the current window, or null.
ImPlotPlot* GetPlot(const char* title_id);

// `value` written by `format` when that takes exactly one double (one e, f, g or a conversion with
// flags, width and precision, and any "%%"); by "%g" otherwise.
std::string FormatTick(const char* format, double value);

// The axis transform: log10 of the value on a log axis (values of 0 or less are taken as the
// smallest positive double), the value itself on a linear one.
double TransformForward(const ImPlotAxis& axis, double value);
double TransformInverse(const ImPlotAxis& axis, double value);

// The default ticks of [min, max] (min < max): on a linear axis 1, 2 or 5 times a power of ten
// apart, at most about `max_ticks`; on a log axis one per power of ten (every n-th one when there
// are more than max_ticks; a range within one decade gets linear ticks). Labelled by FormatTick.
std::vector<ImPlotTick> DefaultTicks(double min, double max, bool log, int max_ticks,
                                     const char* format);

// Leaves whatever plot a frame left open, as ending it would, without drawing anything: clears
// the seen flags of the open plot's and subplot's items, resets the per-plot working state, forgets
// the current plot, subplot, items and alignment groups, and pops every style colour, style
// variable and colormap still pushed. Needs a current context.
void AbandonOpenPlot();

}  // namespace ImPlot
