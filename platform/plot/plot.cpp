// Contexts and style stacks of the plotting layer.
#include "platform/plot/plot.h"

#include "platform/plot/plot_internal.h"

namespace {

ImPlotContext* g_current = nullptr;

float* StyleVarField(ImPlotStyle& style, ImPlotStyleVar idx) {
  switch (idx) {
    case ImPlotStyleVar_LineWeight:
      return &style.LineWeight;
    case ImPlotStyleVar_MarkerSize:
      return &style.MarkerSize;
    case ImPlotStyleVar_MarkerWeight:
      return &style.MarkerWeight;
    case ImPlotStyleVar_FillAlpha:
      return &style.FillAlpha;
    case ImPlotStyleVar_PlotBorderSize:
      return &style.PlotBorderSize;
    case ImPlotStyleVar_MinorAlpha:
      return &style.MinorAlpha;
    default:
      return nullptr;
  }
}

void ClearSeen(ImPlotItemGroup& group) {
  for (ImPlotItem& item : group.Items) item.SeenThisFrame = false;
}

}  // namespace

namespace ImPlot {

ImPlotContext* CreateContext() {
  auto* ctx = new ImPlotContext;
  if (!g_current) g_current = ctx;
  return ctx;
}

void DestroyContext(ImPlotContext* ctx) {
  if (!ctx) ctx = g_current;
  if (ctx == g_current) g_current = nullptr;
  delete ctx;
}

ImPlotContext* GetCurrentContext() {
  return g_current;
}

void SetCurrentContext(ImPlotContext* ctx) {
  g_current = ctx;
}

ImPlotStyle& GetStyle() {
  IM_ASSERT(g_current && "No current plot context");
  return g_current->Style;
}

void PushStyleColor(ImPlotCol idx, ImU32 col) {
  PushStyleColor(idx, ImGui::ColorConvertU32ToFloat4(col));
}

void PushStyleColor(ImPlotCol idx, const ImVec4& col) {
  if (!g_current || idx < 0 || idx >= ImPlotCol_COUNT) return;
  g_current->ColorModifiers.push_back({idx, g_current->Style.Colors[idx]});
  g_current->Style.Colors[idx] = col;
}

void PopStyleColor(int count) {
  if (!g_current) return;
  auto& stack = g_current->ColorModifiers;
  for (; count > 0 && !stack.empty(); --count) {
    g_current->Style.Colors[stack.back().Col] = stack.back().Backup;
    stack.pop_back();
  }
}

void PushStyleVar(ImPlotStyleVar idx, float val) {
  if (!g_current) return;
  float* field = StyleVarField(g_current->Style, idx);
  if (!field) return;
  g_current->StyleModifiers.push_back({idx, *field});
  *field = val;
}

void PopStyleVar(int count) {
  if (!g_current) return;
  auto& stack = g_current->StyleModifiers;
  for (; count > 0 && !stack.empty(); --count) {
    *StyleVarField(g_current->Style, stack.back().Var) = stack.back().Backup;
    stack.pop_back();
  }
}

void PushColormap(ImPlotColormap cmap) {
  if (!g_current || cmap < 0 || cmap >= ImPlotColormap_COUNT) return;
  g_current->ColormapModifiers.push_back(g_current->Style.Colormap);
  g_current->Style.Colormap = cmap;
}

void PopColormap(int count) {
  if (!g_current) return;
  auto& stack = g_current->ColormapModifiers;
  for (; count > 0 && !stack.empty(); --count) {
    g_current->Style.Colormap = stack.back();
    stack.pop_back();
  }
}

void AbandonOpenPlot() {
  ImPlotContext& ctx = *g_current;
  if (ctx.CurrentPlot) ClearSeen(ctx.CurrentPlot->Items);
  if (ctx.CurrentSubplot) ClearSeen(ctx.CurrentSubplot->Items);
  ctx.NextPlotData.Reset();
  ctx.NextItemData.Reset();
  ctx.Annotations.clear();
  ctx.Tags.clear();
  ctx.OpenContextThisFrame = false;
  ctx.DigitalPlotItemCnt = 0;
  ctx.DigitalPlotOffset = 0;
  ctx.CurrentPlot = nullptr;
  ctx.CurrentSubplot = nullptr;
  ctx.CurrentItems = nullptr;
  ctx.CurrentItem = nullptr;
  ctx.PreviousItem = nullptr;
  ctx.CurrentAlignmentH = nullptr;
  ctx.CurrentAlignmentV = nullptr;
  PopStyleColor(static_cast<int>(ctx.ColorModifiers.size()));
  PopStyleVar(static_cast<int>(ctx.StyleModifiers.size()));
  PopColormap(static_cast<int>(ctx.ColormapModifiers.size()));
}

}  // namespace ImPlot
