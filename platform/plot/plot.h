// Our small plotting layer on Dear ImGui's draw lists, in the shape of the plotting library the
// Studio's panels were written against: a context of its own and the style stacks. The plotting
// calls themselves grow with the panels that use them.
#pragma once

#include <imgui.h>

struct ImPlotContext;

typedef int ImPlotCol;       // -> enum ImPlotCol_
typedef int ImPlotStyleVar;  // -> enum ImPlotStyleVar_
typedef int ImPlotColormap;  // -> enum ImPlotColormap_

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
  ImVec4 Colors[ImPlotCol_COUNT] = {};
  ImPlotColormap Colormap = ImPlotColormap_Deep;
};

namespace ImPlot {

// Contexts: one per Dear ImGui context that plots. A new context becomes current when none is.
ImPlotContext* CreateContext();
// Destroys `ctx` (the current context when null); the current context becomes none if it was.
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
void PopStyleVar(int count = 1);
void PushColormap(ImPlotColormap cmap);
void PopColormap(int count = 1);

}  // namespace ImPlot
