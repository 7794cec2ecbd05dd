// The plotting layer's context: its style stacks and the working state of the plot being drawn.
#pragma once

#include <vector>

#include "platform/plot/plot.h"

struct ImPlotItem {
  ImGuiID ID = 0;
  bool SeenThisFrame = false;
};

struct ImPlotItemGroup {
  std::vector<ImPlotItem> Items;
};

struct ImPlotPlot {
  ImGuiID ID = 0;
  ImPlotItemGroup Items;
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
};

struct ImPlotContext {
  ImPlotStyle Style;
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

// Leaves whatever plot a frame left open, as ending it would, without drawing anything: clears
// the seen flags of the open plot's and subplot's items, resets the per-plot working state, forgets
// the current plot, subplot, items and alignment groups, and pops every style colour, style
// variable and colormap still pushed. Needs a current context.
void AbandonOpenPlot();

}  // namespace ImPlot
