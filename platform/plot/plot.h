// Our small plotting layer on Dear ImGui's draw lists, in the shape of the plotting library the
// Studio's panels were written against: a context of its own, the style stacks, and plots with one
// x and one y axis (fixed or fitted limits, linear or log10 scale, default or given ticks), a
// legend whose entries hide or show their series when clicked and highlight them while hovered,
// and line series from arrays or a getter, plain or as separate segments.
#pragma once

#include <imgui.h>

struct ImPlotContext;

typedef int ImAxis;             // -> enum ImAxis_
typedef int ImPlotFlags;        // -> enum ImPlotFlags_
typedef int ImPlotAxisFlags;    // -> enum ImPlotAxisFlags_
typedef int ImPlotLineFlags;    // -> enum ImPlotLineFlags_
typedef int ImPlotLegendFlags;  // -> enum ImPlotLegendFlags_
typedef int ImPlotCond;         // -> enum ImPlotCond_
typedef int ImPlotScale;        // -> enum ImPlotScale_
typedef int ImPlotLocation;     // -> enum ImPlotLocation_
typedef int ImPlotCol;          // -> enum ImPlotCol_
typedef int ImPlotStyleVar;     // -> enum ImPlotStyleVar_
typedef int ImPlotColormap;     // -> enum ImPlotColormap_

// "Automatic" for a weight or a colour: the style's weight, the next colour of the colormap.
#define IMPLOT_AUTO -1
#define IMPLOT_AUTO_COL ImVec4(0, 0, 0, -1)

// Axes. Only X1 and Y1 are drawn; setup calls for the others are accepted and change nothing.
enum ImAxis_ { ImAxis_X1 = 0, ImAxis_X2, ImAxis_X3, ImAxis_Y1, ImAxis_Y2, ImAxis_Y3, ImAxis_COUNT };

enum ImPlotFlags_ {
  ImPlotFlags_None = 0,
  ImPlotFlags_NoTitle = 1 << 0,
  ImPlotFlags_NoLegend = 1 << 1,
  ImPlotFlags_NoMouseText = 1 << 2,  // the layer shows no mouse text in any case
};

enum ImPlotAxisFlags_ {
  ImPlotAxisFlags_None = 0,
  ImPlotAxisFlags_NoLabel = 1 << 0,
  ImPlotAxisFlags_NoGridLines = 1 << 1,
  ImPlotAxisFlags_NoTickLabels = 1 << 3,
  ImPlotAxisFlags_AutoFit = 1 << 11,  // fit the axis to the plot's data every frame
};

enum ImPlotLineFlags_ {
  ImPlotLineFlags_None = 0,
  ImPlotLineFlags_Segments = 1 << 10,  // points 2k and 2k + 1 form one separate segment
};

enum ImPlotLegendFlags_ { ImPlotLegendFlags_None = 0 };

enum ImPlotCond_ {
  ImPlotCond_None = 0,
  ImPlotCond_Always = 1 << 0,  // every frame: the axis is fixed, fitting leaves it alone
  ImPlotCond_Once = 1 << 1,    // the first frame the plot is seen
};

enum ImPlotScale_ { ImPlotScale_Linear = 0, ImPlotScale_Time, ImPlotScale_Log10 };

enum ImPlotLocation_ {
  ImPlotLocation_Center = 0,
  ImPlotLocation_North = 1 << 0,
  ImPlotLocation_South = 1 << 1,
  ImPlotLocation_West = 1 << 2,
  ImPlotLocation_East = 1 << 3,
  ImPlotLocation_NorthWest = ImPlotLocation_North | ImPlotLocation_West,
  ImPlotLocation_NorthEast = ImPlotLocation_North | ImPlotLocation_East,
  ImPlotLocation_SouthWest = ImPlotLocation_South | ImPlotLocation_West,
  ImPlotLocation_SouthEast = ImPlotLocation_South | ImPlotLocation_East
};

// A point of a series.
struct ImPlotPoint {
  double x = 0;
  double y = 0;
  ImPlotPoint() = default;
  ImPlotPoint(double x_, double y_) : x(x_), y(y_) {}
};

// Point `idx` of a series drawn from a getter.
typedef ImPlotPoint (*ImPlotGetter)(int idx, void* user_data);

enum ImPlotCol_ {
  ImPlotCol_Line,
  ImPlotCol_Fill,
  ImPlotCol_MarkerOutline,
  ImPlotCol_MarkerFill,
  ImPlotCol_ErrorBar,
  ImPlotCol_FrameBg,
  ImPlotCol_PlotBg,
  ImPlotCol_PlotBorder,
  ImPlotCol_LegendBg,
  ImPlotCol_LegendBorder,
  ImPlotCol_LegendText,
  ImPlotCol_TitleText,
  ImPlotCol_InlayText,
  ImPlotCol_AxisText,
  ImPlotCol_AxisGrid,
  ImPlotCol_AxisTick,
  ImPlotCol_AxisBg,
  ImPlotCol_AxisBgHovered,
  ImPlotCol_AxisBgActive,
  ImPlotCol_Selection,
  ImPlotCol_Crosshairs,
  ImPlotCol_COUNT
};

enum ImPlotStyleVar_ {
  ImPlotStyleVar_LineWeight,
  ImPlotStyleVar_MarkerSize,
  ImPlotStyleVar_MarkerWeight,
  ImPlotStyleVar_FillAlpha,
  ImPlotStyleVar_PlotBorderSize,
  ImPlotStyleVar_MinorAlpha,
  ImPlotStyleVar_FitPadding,  // ImVec2: fraction of the data's extent added on each side
  ImPlotStyleVar_COUNT
};

enum ImPlotColormap_ {
  ImPlotColormap_Deep = 0,
  ImPlotColormap_Dark = 1,
  ImPlotColormap_Pastel = 2,
  ImPlotColormap_COUNT
};

struct ImPlotStyle {
  float LineWeight = 1;
  float MarkerSize = 4;
  float MarkerWeight = 1;
  float FillAlpha = 1;
  float PlotBorderSize = 1;
  float MinorAlpha = 0.25f;
  ImVec2 FitPadding = ImVec2(0, 0);
  ImVec2 PlotDefaultSize = ImVec2(400, 300);
  // A colour with a zero or negative alpha is derived from the Dear ImGui style when drawn.
  ImVec4 Colors[ImPlotCol_COUNT] = {};
  ImPlotColormap Colormap = ImPlotColormap_Deep;
};

namespace ImPlot {

// Contexts: one per Dear ImGui context that plots. The current context is the process's, as Dear
// ImGui's is: setting it on one thread sets it for every thread (inside a ScopedPlotContext, only
// the scope's). A new context becomes current when none is.
ImPlotContext* CreateContext();
// Destroys `ctx` (the current context when null); if it was current, none is afterwards.
void DestroyContext(ImPlotContext* ctx = nullptr);
ImPlotContext* GetCurrentContext();
void SetCurrentContext(ImPlotContext* ctx);

// The current context's style; needs a current context.
ImPlotStyle& GetStyle();

// Style stacks: each push keeps the value it replaces, each pop restores it, newest first. Popping
// more than was pushed pops what there is.
void PushStyleColor(ImPlotCol idx, ImU32 col);
void PushStyleColor(ImPlotCol idx, const ImVec4& col);
void PopStyleColor(int count = 1);
void PushStyleVar(ImPlotStyleVar idx, float val);
void PushStyleVar(ImPlotStyleVar idx, const ImVec2& val);
void PopStyleVar(int count = 1);
void PushColormap(ImPlotColormap cmap);
void PopColormap(int count = 1);

// Colour `idx` (wrapped) of the current colormap.
ImVec4 GetColormapColor(int idx);
int GetColormapSize();

// Plots. BeginPlot lays out a plot of `size` (a width of 0 or less: the available width plus it;
// a height of 0: the style's default height) in the current window and returns true when it is
// visible; then the Setup calls, then the series, then EndPlot, which fits the axes, draws the
// frame, grid, ticks, series and legend. The title is shown up to "##"; the part from "##" on only
// identifies the plot. Calls outside an open plot are ignored. Needs a current context.
// A click on a legend entry hides its series (or shows them again), per plot and label from frame
// to frame; a hidden series is neither drawn nor fitted. The series of a hovered entry are drawn
// twice as thick.
bool BeginPlot(const char* title_id, const ImVec2& size = ImVec2(-1, 0), ImPlotFlags flags = 0);
void EndPlot();

// The x axis' label is shown below its tick labels; the y axis' label is not drawn.
void SetupAxis(ImAxis axis, const char* label = nullptr, ImPlotAxisFlags flags = 0);
// Limits are ordered (v_min > v_max swaps them); non-finite limits are ignored.
void SetupAxisLimits(ImAxis axis, double v_min, double v_max, ImPlotCond cond = ImPlotCond_Once);
// printf format of the tick labels, taking one double.
void SetupAxisFormat(ImAxis axis, const char* fmt);
void SetupAxisScale(ImAxis axis, ImPlotScale scale);
// Ticks at `values` (the first n_ticks), labelled by `labels` or else by the axis format; the
// default ticks stay only with keep_default.
void SetupAxisTicks(ImAxis axis, const double* values, int n_ticks,
                    const char* const labels[] = nullptr, bool keep_default = false);
void SetupLegend(ImPlotLocation location, ImPlotLegendFlags flags = 0);
// Ends the setup; the first series does so itself.
void SetupFinish();

// The line style of the next series only.
void SetNextLineStyle(const ImVec4& col = IMPLOT_AUTO_COL, float weight = IMPLOT_AUTO);

// Line series. A series reads elements 0 .. count - 1 of its arrays, `stride` bytes apart,
// starting at element `offset` (wrapped into the series, negative offsets too) and wrapping
// around; nothing is drawn for count < 1 or stride < 1, nor for null arrays. Series under the same
// label share one legend entry and one colour. Non-finite points are left out.
void PlotLine(const char* label_id, const double* values, int count, double xscale = 1,
              double xstart = 0, ImPlotLineFlags flags = 0, int offset = 0,
              int stride = sizeof(double));
void PlotLine(const char* label_id, const double* xs, const double* ys, int count,
              ImPlotLineFlags flags = 0, int offset = 0, int stride = sizeof(double));
// The getter is called for 0 .. count - 1 only.
void PlotLineG(const char* label_id, ImPlotGetter getter, void* data, int count,
               ImPlotLineFlags flags = 0);

}  // namespace ImPlot

namespace kinevo {

// Makes `context` the current plot context of the calling thread alone until the scope ends, as
// ScopedImGuiContext (platform/imgui/imgui_current_context.h) does for Dear ImGui: other threads
// go on seeing the process's current context, and SetCurrentContext inside the scope changes
// only the scope's. Scopes nest.
class ScopedPlotContext {
 public:
  explicit ScopedPlotContext(ImPlotContext* context);
  ~ScopedPlotContext();
  ScopedPlotContext(const ScopedPlotContext&) = delete;
  ScopedPlotContext& operator=(const ScopedPlotContext&) = delete;

 private:
  bool outer_scoped_;
  ImPlotContext* outer_context_;
};

// The process's current plot context, and setting it, whatever scope the calling thread is in.
ImPlotContext* ProcessPlotContext();
void SetProcessPlotContext(ImPlotContext* context);

}  // namespace kinevo
