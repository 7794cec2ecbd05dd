// The Studio's screen layout of one frame, on Dear ImGui: the tool bar under the main menu bar, the
// status bar at the bottom and, between them, the dock area whose panes hold the Studio's windows.
// Each dock space's layout (dock_geometry.h) is built once per Dear ImGui context, kept in the
// context's settings text, and rearranged by the user: splitters between panes, tab bars over
// panes holding several windows, and windows dragged by their tab (or a lone pane's title bar) onto
// another pane or a pane's edge.
#pragma once

#include <imgui.h>

#include <string>
#include <vector>

#include "platform/process/fork_handlers.h"
#include "studio/ux/dock_geometry.h"

namespace kinevo::studio {

inline constexpr float kToolBarHeight = 36.0f;
inline constexpr float kStatusBarHeight = 32.0f;
// How far from a border between panes (times the display scale) the mouse grabs the splitter.
inline constexpr float kSplitterReach = 4.0f;

// The frame's quantities, from the current context and its main viewport.
struct DockingMetrics {
  ImVec2 viewport_pos, viewport_size;
  float menu_height = 0, toolbar_height = 0, status_height = 0, dpi_scale = 1;
  DockRect area;  // between the tool bar (or menu bar) and the status bar
};
DockingMetrics MeasureDocking(bool show_toolbar, bool show_status_bar);

// The default layout of a dock area of the given size: "Options" on the left, "Explorer",
// "Editor" and "Inspector" as tabs in the upper right, "Properties" in the lower right,
// "Console" at the bottom of the centre and "Profiler" right of the central workspace.
DockLayout DefaultDockLayout(float w, float h);

// The central workspace while no layout exists yet, from the viewport's size.
DockRect EstimatedWorkspace(const DockingMetrics& metrics);

// Lays out the frame (see above) and returns the central workspace. Call it once per frame, after
// ImGui::NewFrame and before the panes and the contents of the tool bar and the status bar; with
// no current context or outside a frame it returns an empty rectangle and draws nothing.
DockRect configure_docking_layout(bool show_toolbar, bool show_status_bar);

// Lets `context` keep its dock layouts in its settings text (the "[DockLayout]" sections that
// ImGui::SaveIniSettingsToMemory writes and ImGui::LoadIniSettingsFromMemory reads). Loading
// settings replaces the context's layouts: a dock space without a section gets the default
// layout again. Called for every context the Studio makes, before its settings are loaded;
// calling it again does nothing.
void InstallDockLayoutSettings(ImGuiContext* context);

// The layout kept for dock space `id` of the current context, or null while it has none.
const DockLayout* FindDockLayout(ImGuiID id);

// A tab that the last frame drew over a pane holding several windows.
struct DockTab {
  std::string window;
  DockRect rect;
  bool shown = false;
};
std::vector<DockTab> DockTabs(ImGuiID id);

// The dock spaces' lock, held across fork().
ForkHandlers DocksForkHandlers();

}  // namespace kinevo::studio
