/*
 * Keeps a pane tree for each Dear ImGui context and dock space ID, and fits the Studio's windows
 * to it. configure_docking_layout does the work of a frame: it measures the area left between the
 * bars, builds the default tree if there is none yet, lays it out, passes the pane rectangles to
 * the windows, begins the host and bar windows and returns the workspace's rectangle. The trees
 * sit in one map shared by the contexts, whose lookup and removal are guarded by a mutex.
 */
#include "studio/ux/docking_layout.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

namespace kinevo::studio {
namespace {

// Each ratio is a share of the pane being split, not of the whole area: 1000 pixels give the left
// pane 150, and the right pane's 0.22 is then taken from the remaining 850.
constexpr float kLeftRatio = 0.15f;
constexpr float kRightRatio = 0.22f;
constexpr float kLowerRightRatio = 0.30f;
constexpr float kBottomRatio = 0.25f;
constexpr float kProfilerRatio = 0.42f;
constexpr float kToolBarPadX = 4.0f;

constexpr ImGuiWindowFlags kHostFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
    // The host has nothing of its own to click: like a pass-through dock space, it lets the mouse
    // reach the view behind the central workspace.
    ImGuiWindowFlags_NoMouseInputs;
constexpr ImGuiWindowFlags kBarFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar;

// The layouts of every context, by dock space ID. A context's entry goes when the context does.
std::mutex layouts_mutex;
std::unordered_map<ImGuiContext*, std::map<ImGuiID, DockLayout>> layouts;

// Runs as the context's shutdown hook. Without it, a later context allocated at the same address
// would find the old one's layouts.
void ForgetContext(ImGuiContext* context, ImGuiContextHook*) {
  std::lock_guard<std::mutex> lock(layouts_mutex);
  layouts.erase(context);
}

// Needs a current context, which both callers check. The hook is added only along with the map
// entry, so once per context. The returned reference outlives the lock: an unordered_map does not
// move its values when it grows.
std::map<ImGuiID, DockLayout>& LayoutsOfCurrentContext() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  std::lock_guard<std::mutex> lock(layouts_mutex);
  auto found = layouts.find(context);
  if (found != layouts.end()) return found->second;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = &ForgetContext;
  ImGui::AddContextHook(context, &hook);
  return layouts[context];
}

// Places a docked window into its pane: at once when the window exists, else through its
// settings, which Dear ImGui applies when the window is first begun.
void PlaceWindow(const char* name, const DockRect& r) {
  const ImVec2 pos(r.x, r.y), size(std::max(1.0f, r.w), std::max(1.0f, r.h));
  if (ImGuiWindow* window = ImGui::FindWindowByName(name)) {
    ImGui::SetWindowPos(window, pos, ImGuiCond_Always);
    ImGui::SetWindowSize(window, size, ImGuiCond_Always);
    return;
  }
  ImGuiWindowSettings* settings = ImGui::FindWindowSettingsByID(ImHashStr(name));
  if (!settings) settings = ImGui::CreateNewWindowSettings(name);
  // The settings hold 16-bit coordinates, and converting a float outside that range is undefined,
  // so 40000 is stored as 32767.
  settings->Pos = ImVec2ih(static_cast<short>(std::clamp(pos.x, -32768.0f, 32767.0f)),
                           static_cast<short>(std::clamp(pos.y, -32768.0f, 32767.0f)));
  settings->Size = ImVec2ih(static_cast<short>(std::clamp(size.x, 1.0f, 32767.0f)),
                            static_cast<short>(std::clamp(size.y, 1.0f, 32767.0f)));
}

}  // namespace

// A hidden bar counts as height 0 and its room goes to the dock area. With a viewport 800 high, a
// menu of 20, a toolbar of 40 and a status bar of 30, the area starts 60 down and is 710 high. In
// a very low viewport the height can come out negative.
DockingMetrics MeasureDocking(bool show_toolbar, bool show_status_bar) {
  DockingMetrics m;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  m.viewport_pos = viewport->Pos;
  m.viewport_size = viewport->Size;
  m.dpi_scale = ImGui::GetStyle().FontScaleDpi;
  const float font_scale = ImGui::GetIO().FontGlobalScale;
  m.menu_height = ImGui::GetFrameHeight();
  m.toolbar_height = show_toolbar ? kToolBarHeight * m.dpi_scale * font_scale : 0.0f;
  m.status_height = show_status_bar ? kStatusBarHeight * m.dpi_scale * font_scale : 0.0f;
  m.area = {m.viewport_pos.x, m.viewport_pos.y + m.menu_height + m.toolbar_height,
            m.viewport_size.x,
            m.viewport_size.y - m.menu_height - m.toolbar_height - m.status_height};
  return m;
}

// The order of the splits shapes the result: left and right come first and span the full height,
// so the bottom pane lies only between them and the profiler pane above it. `centre` must move on
// after each split, since Split and Dock refuse a node that is no longer a leaf.
DockLayout DefaultDockLayout(float w, float h) {
  DockLayout layout(w, h);
  int centre = DockLayout::kRoot;
  const auto [left, rest0] = layout.Split(centre, DockDir::LEFT, kLeftRatio);
  centre = rest0;
  const auto [right, rest1] = layout.Split(centre, DockDir::RIGHT, kRightRatio);
  centre = rest1;
  const auto [lower_right, upper_right] = layout.Split(right, DockDir::DOWN, kLowerRightRatio);
  const auto [bottom, rest2] = layout.Split(centre, DockDir::DOWN, kBottomRatio);
  centre = rest2;
  const auto [profiler, rest3] = layout.Split(centre, DockDir::RIGHT, kProfilerRatio);
  centre = rest3;
  layout.Dock("Dockspace", centre);
  layout.Dock("Options", left);
  layout.Dock("Explorer", upper_right);
  layout.Dock("Editor", upper_right);
  layout.Dock("Inspector", upper_right);
  layout.Dock("Properties", lower_right);
  layout.Dock("Console", bottom);
  layout.Dock("Profiler", profiler);
  return layout;
}

// Stands in for the central pane while there is no tree. Only the side panes are taken off, both
// as shares of the full width: 1000 pixels leave 1000 - 150 - 220 = 630.
DockRect EstimatedWorkspace(const DockingMetrics& m) {
  const float left = std::trunc(kLeftRatio * m.viewport_size.x);
  const float right = std::trunc(kRightRatio * m.viewport_size.x);
  return {m.viewport_pos.x + left, m.area.y, m.viewport_size.x - left - right, m.area.h};
}

// Null until configure_docking_layout has built the tree for this ID. The pointer holds until the
// context shuts down, as adding to a std::map does not move its entries.
const DockLayout* FindDockLayout(ImGuiID id) {
  if (!ImGui::GetCurrentContext()) return nullptr;
  auto& all = LayoutsOfCurrentContext();
  auto found = all.find(id);
  return found == all.end() ? nullptr : &found->second;
}

DockRect configure_docking_layout(bool show_toolbar, bool show_status_bar) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->WithinFrameScope) return {};
  const DockingMetrics m = MeasureDocking(show_toolbar, show_status_bar);
  // The ID is hashed with the current window's ID stack, so calls must come from the same place in
  // it to find the same tree.
  const ImGuiID id = ImGui::GetID("Root");

  // The layout is built once, while the dock area has room for it, and kept from then on.
  auto& all = LayoutsOfCurrentContext();
  auto found = all.find(id);
  // Panes keep asking for the sizes of this first area; built from an empty one, they would ask
  // for 0 from then on.
  if (found == all.end() && m.area.w > 0 && m.area.h > 0) {
    found = all.emplace(id, DefaultDockLayout(m.area.w, m.area.h)).first;
  }
  DockLayout* layout = found == all.end() ? nullptr : &found->second;
  if (layout) {
    layout->Layout(m.area);
    for (const auto& [name, node] : layout->windows()) {
      // The host is left out because it covers the whole dock area, not just the central pane it
      // is docked in.
      if (name != "Dockspace") PlaceWindow(name.c_str(), layout->node(node).rect);
    }
  }

  // The host window of the dock space covers the dock area, behind every pane.
  ImGui::SetNextWindowPos(ImVec2(m.area.x, m.area.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(m.area.w, std::max(0.0f, m.area.h)), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("Dockspace", nullptr, kHostFlags);
  ImGui::End();
  ImGui::PopStyleVar(3);

  if (show_toolbar) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    // Lets the bar be lower than the style's usual minimum window size.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    // The vertical padding centres a row of frame height: a toolbar of 40 and a frame height of 20
    // give 10 above and below.
    ImGui::PushStyleVar(
        ImGuiStyleVar_WindowPadding,
        ImVec2(kToolBarPadX * m.dpi_scale, std::max(0.0f, (m.toolbar_height - m.menu_height) / 2)));
    ImGui::SetNextWindowPos(ImVec2(m.viewport_pos.x, m.viewport_pos.y + m.menu_height),
                            ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(m.viewport_size.x, m.toolbar_height), ImGuiCond_Always);
    ImGui::Begin("ToolBar", nullptr, kBarFlags);
    ImGui::End();
    ImGui::PopStyleVar(4);
  }
  if (show_status_bar) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    ImGui::SetNextWindowPos(ImVec2(0, m.viewport_size.y - m.status_height), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(m.viewport_size.x, m.status_height), ImGuiCond_Always);
    ImGui::Begin("StatusBar", nullptr, kBarFlags);
    ImGui::End();
    ImGui::PopStyleVar(3);
  }

  if (layout) return layout->node(layout->central()).rect;
  return EstimatedWorkspace(m);
}

}  // namespace kinevo::studio
