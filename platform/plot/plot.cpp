// Contexts, style stacks and colormaps of the plotting layer.
#include "platform/plot/plot.h"

#include <atomic>

#include "platform/plot/plot_internal.h"

namespace {

// The process's current context, one for every thread, as with Dear ImGui's
// (platform/imgui/imgui_config.h); a thread's own while it is inside a ScopedPlotContext.
constinit std::atomic<ImPlotContext*> g_process_current{nullptr};
// The scoped flag is kept apart from the pointer so that a scope holding a null context still
// hides the process's context instead of falling back to it.
struct ThreadPlotContext {
  bool scoped;
  ImPlotContext* context;
};
// constinit guarantees there is no run-time initialiser, so the variable is usable on any thread
// from its first access.
thread_local constinit ThreadPlotContext g_thread_current{false, nullptr};

// Every lookup in this layer goes through here. The acquire load pairs with the release store of
// the setters, so a thread that sees the pointer also sees the context's contents as they were
// when it was published.
ImPlotContext* CurrentPlotContext() {
  const ThreadPlotContext& own = g_thread_current;
  return own.scoped ? own.context : g_process_current.load(std::memory_order_acquire);
}

// The colormaps, ten colours each (IM_COL32 order: 0xAABBGGRR).
constexpr int kColormapSize = 10;
// Rows are indexed directly by ImPlotColormap value and must stay in the enum's order. A new map
// needs its row here, or it would read as zeros, which is transparent black.
constexpr ImU32 kColormaps[ImPlotColormap_COUNT][kColormapSize] = {
    // Deep
    {IM_COL32(76, 114, 176, 255), IM_COL32(221, 132, 82, 255), IM_COL32(85, 168, 104, 255),
     IM_COL32(196, 78, 82, 255), IM_COL32(129, 114, 179, 255), IM_COL32(147, 120, 96, 255),
     IM_COL32(218, 139, 195, 255), IM_COL32(140, 140, 140, 255), IM_COL32(204, 185, 116, 255),
     IM_COL32(100, 181, 205, 255)},
    // Dark
    {IM_COL32(228, 26, 28, 255), IM_COL32(55, 126, 184, 255), IM_COL32(77, 175, 74, 255),
     IM_COL32(152, 78, 163, 255), IM_COL32(255, 127, 0, 255), IM_COL32(255, 255, 51, 255),
     IM_COL32(166, 86, 40, 255), IM_COL32(247, 129, 191, 255), IM_COL32(153, 153, 153, 255),
     IM_COL32(102, 102, 102, 255)},
    // Pastel
    {IM_COL32(251, 180, 174, 255), IM_COL32(179, 205, 227, 255), IM_COL32(204, 235, 197, 255),
     IM_COL32(222, 203, 228, 255), IM_COL32(254, 217, 166, 255), IM_COL32(255, 255, 204, 255),
     IM_COL32(229, 216, 189, 255), IM_COL32(253, 218, 236, 255), IM_COL32(242, 242, 242, 255),
     IM_COL32(210, 210, 210, 255)},
};

// Null means the variable is not a float. PushStyleVar uses that to ignore a mismatched type, and
// PopStyleVar to choose which backup to restore, so a new variable needs an entry here or in
// StyleVarVec but not in both.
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

ImVec2* StyleVarVec(ImPlotStyle& style, ImPlotStyleVar idx) {
  return idx == ImPlotStyleVar_FitPadding ? &style.FitPadding : nullptr;
}

void ClearSeen(ImPlotItemGroup& group) {
  for (ImPlotItem& item : group.Items) item.SeenThisFrame = false;
}

}  // namespace

namespace ImPlot {

ImPlotContext* CreateContext() {
  auto* ctx = new ImPlotContext;
  // A new context becomes current only when this thread sees none, so an existing one is never
  // displaced. Inside a scope it is installed for that scope alone.
  if (!CurrentPlotContext()) SetCurrentContext(ctx);
  return ctx;
}

void DestroyContext(ImPlotContext* ctx) {
  if (!ctx) ctx = CurrentPlotContext();
  if (!ctx) return;
  // Current for no thread afterwards: neither the process's nor this thread's scope keeps it.
  ImPlotContext* expected = ctx;
  // The exchange clears the process's context only if it is still ctx, so another one set
  // meanwhile survives. A failed exchange overwrites its expected value, hence the separate copy
  // of ctx.
  g_process_current.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  if (g_thread_current.context == ctx) g_thread_current.context = nullptr;
  delete ctx;
}

ImPlotContext* GetCurrentContext() {
  return CurrentPlotContext();
}

void SetCurrentContext(ImPlotContext* ctx) {
  // Inside a scope the change is confined to this thread and ends with the scope; outside, it
  // applies to every thread without a scope of its own.
  if (g_thread_current.scoped) {
    g_thread_current.context = ctx;
  } else {
    g_process_current.store(ctx, std::memory_order_release);
  }
}

ImPlotStyle& GetStyle() {
  // The reference needs a context to point into, so one must be current before the call.
  IM_ASSERT(CurrentPlotContext() && "No current plot context");
  return CurrentPlotContext()->Style;
}

void PushStyleColor(ImPlotCol idx, ImU32 col) {
  PushStyleColor(idx, ImGui::ColorConvertU32ToFloat4(col));
}

void PushStyleColor(ImPlotCol idx, const ImVec4& col) {
  // An ignored push leaves nothing on the stack, so it must not be matched by a pop, which would
  // undo an earlier push instead.
  if (!CurrentPlotContext() || idx < 0 || idx >= ImPlotCol_COUNT) return;
  CurrentPlotContext()->ColorModifiers.push_back({idx, CurrentPlotContext()->Style.Colors[idx]});
  CurrentPlotContext()->Style.Colors[idx] = col;
}

void PopStyleColor(int count) {
  if (!CurrentPlotContext()) return;
  auto& stack = CurrentPlotContext()->ColorModifiers;
  // Undoing newest first matters when one colour was pushed twice: with A replaced by B and then
  // by C, two pops restore B and then A. A count larger than the stack stops when it is empty.
  for (; count > 0 && !stack.empty(); --count) {
    CurrentPlotContext()->Style.Colors[stack.back().Col] = stack.back().Backup;
    stack.pop_back();
  }
}

void PushStyleVar(ImPlotStyleVar idx, float val) {
  if (!CurrentPlotContext()) return;
  float* field = StyleVarField(CurrentPlotContext()->Style, idx);
  // An unknown or non-float variable is dropped before anything is saved, so the stack holds only
  // entries that can be restored.
  if (!field) return;
  ImPlotStyleMod mod;
  mod.Var = idx;
  mod.Backup = *field;
  CurrentPlotContext()->StyleModifiers.push_back(mod);
  *field = val;
}

void PushStyleVar(ImPlotStyleVar idx, const ImVec2& val) {
  if (!CurrentPlotContext()) return;
  ImVec2* field = StyleVarVec(CurrentPlotContext()->Style, idx);
  if (!field) return;
  ImPlotStyleMod mod;
  mod.Var = idx;
  mod.BackupVec = *field;
  CurrentPlotContext()->StyleModifiers.push_back(mod);
  *field = val;
}

void PopStyleVar(int count) {
  if (!CurrentPlotContext()) return;
  auto& stack = CurrentPlotContext()->StyleModifiers;
  for (; count > 0 && !stack.empty(); --count) {
    const ImPlotStyleMod& mod = stack.back();
    // No variable has a field in both lookups, so just one of these lines takes effect and the
    // backup read is the one its push filled in.
    if (float* field = StyleVarField(CurrentPlotContext()->Style, mod.Var)) *field = mod.Backup;
    if (ImVec2* field = StyleVarVec(CurrentPlotContext()->Style, mod.Var)) *field = mod.BackupVec;
    stack.pop_back();
  }
}

void PushColormap(ImPlotColormap cmap) {
  // The range check matters beyond this call: GetColormapColor uses the stored value as a row
  // index without testing it.
  if (!CurrentPlotContext() || cmap < 0 || cmap >= ImPlotColormap_COUNT) return;
  CurrentPlotContext()->ColormapModifiers.push_back(CurrentPlotContext()->Style.Colormap);
  CurrentPlotContext()->Style.Colormap = cmap;
}

void PopColormap(int count) {
  if (!CurrentPlotContext()) return;
  auto& stack = CurrentPlotContext()->ColormapModifiers;
  for (; count > 0 && !stack.empty(); --count) {
    CurrentPlotContext()->Style.Colormap = stack.back();
    stack.pop_back();
  }
}

ImVec4 GetColormapColor(int idx) {
  const int size = GetColormapSize();
  // Without a context the colours still work, taken from the Deep map.
  const ImPlotColormap map =
      CurrentPlotContext() ? CurrentPlotContext()->Style.Colormap : ImPlotColormap_Deep;
  // Indices wrap round the map. The remainder of a negative number is negative in C++, so size is
  // added back: 12 gives colour 2 and -1 gives colour 9.
  idx %= size;
  if (idx < 0) idx += size;
  return ImGui::ColorConvertU32ToFloat4(kColormaps[map][idx]);
}

int GetColormapSize() {
  return kColormapSize;
}

// Resets whatever an unfinished plot or subplot left behind. A context must be current, since it
// is dereferenced without a check.
void AbandonOpenPlot() {
  ImPlotContext& ctx = *CurrentPlotContext();
  // The plot and subplot are cleaned through these pointers, so this must come before they are set
  // to null below.
  if (ctx.CurrentPlot) {
    ClearSeen(ctx.CurrentPlot->Items);
    ctx.CurrentPlot->Series.clear();
    ctx.CurrentPlot->SetupLocked = false;
  }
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
  // Popping as many entries as each stack holds brings the style back to what it was before the
  // outstanding pushes.
  PopStyleColor(static_cast<int>(ctx.ColorModifiers.size()));
  PopStyleVar(static_cast<int>(ctx.StyleModifiers.size()));
  PopColormap(static_cast<int>(ctx.ColormapModifiers.size()));
}

}  // namespace ImPlot

namespace kinevo {

// Saves the thread's previous state before replacing it, which lets scopes nest. A null context is
// allowed and means that no context is current inside the scope.
ScopedPlotContext::ScopedPlotContext(ImPlotContext* context)
    : outer_scoped_(g_thread_current.scoped), outer_context_(g_thread_current.context) {
  g_thread_current = {true, context};
}

// Restores what the constructor saved, so scopes must end on the thread that opened them and in
// reverse order.
ScopedPlotContext::~ScopedPlotContext() {
  g_thread_current = {outer_scoped_, outer_context_};
}

// Reads the shared pointer directly, ignoring any scope this thread is in, unlike
// ImPlot::GetCurrentContext.
ImPlotContext* ProcessPlotContext() {
  return g_process_current.load(std::memory_order_acquire);
}

// Sets the shared pointer even from inside a scope, where ImPlot::SetCurrentContext would change
// only the scope's own.
void SetProcessPlotContext(ImPlotContext* context) {
  g_process_current.store(context, std::memory_order_release);
}

}  // namespace kinevo
