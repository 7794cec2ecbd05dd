#include "studio/ux/dock_frame.h"

#include <imgui_internal.h>
#include <kinevo/kinevo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/imgui/imgui_current_context.h"
#include "platform/process/held_across_fork.h"
#include "studio/ux/settings_text.h"

namespace kinevo::studio {
namespace {

constexpr float kLeftRatio = 0.15f;
constexpr float kRightRatio = 0.22f;
constexpr float kLowerRightRatio = 0.30f;
constexpr float kBottomRatio = 0.25f;
constexpr float kProfilerRatio = 0.42f;
constexpr float kToolBarPadX = 4.0f;
// A pane is never made smaller than this many frame heights (a title or tab bar and one line).
constexpr float kMinPaneFrames = 2.0f;
constexpr float kSplitterLineWidth = 2.0f;
// The drop preview takes the colour of an active header at this share of its opacity, as Dear
// ImGui's own docking preview does.
constexpr float kPreviewAlpha = 0.7f;

constexpr ImGuiWindowFlags kHostFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
    // The host has nothing of its own to click: like a pass-through dock space, it lets the mouse
    // reach the view behind the central workspace. The splitters take the mouse themselves.
    ImGuiWindowFlags_NoMouseInputs;
constexpr ImGuiWindowFlags kBarFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar;
constexpr ImGuiWindowFlags kTabBarFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;

// One dock space of a context: its layout and what the user is doing with it.
struct DockSpace {
  explicit DockSpace(DockLayout l) : layout(std::move(l)) {}
  DockLayout layout;
  int active_splitter = -1;
  float grab_offset = 0;
  std::string drag_window;  // the window pressed on its tab or title bar
  bool dragging = false;    // ... and moved past the drag threshold
  // What this frame drew: each tab bar over the window its pane shows, and the tabs.
  std::vector<std::pair<std::string, std::string>> tab_bars;
  std::vector<DockTab> tabs;
};

struct ContextDocks {
  std::map<ImGuiID, DockSpace> spaces;
  std::map<ImGuiID, std::string> reading;  // section lines while settings load
};

// The dock spaces of every context. A context's entry goes when the context does.
std::mutex docks_mutex;
std::unordered_map<ImGuiContext*, ContextDocks> docks;

std::mutex& DocksMutex() {
  return docks_mutex;
}

ContextDocks& DocksOf(ImGuiContext* context) {
  std::lock_guard<std::mutex> lock(docks_mutex);
  return docks[context];
}

ContextDocks* FindDocks(ImGuiContext* context) {
  std::lock_guard<std::mutex> lock(docks_mutex);
  auto found = docks.find(context);
  return found == docks.end() ? nullptr : &found->second;
}

void ForgetContext(ImGuiContext* context, ImGuiContextHook*) {
  std::lock_guard<std::mutex> lock(docks_mutex);
  docks.erase(context);
}

// Settings handler: the "[DockLayout][0x...]" sections. Nothing thrown here may reach Dear ImGui.
void ClearLayouts(ImGuiContext* context, ImGuiSettingsHandler*) {
  if (ContextDocks* d = FindDocks(context)) {
    d->spaces.clear();
    d->reading.clear();
  }
}

void* OpenSection(ImGuiContext* context, ImGuiSettingsHandler*, const char* name) {
  try {
    std::optional<uint32_t> id = ParseDockSectionName(name);
    if (!id) {
      kvu_warning("Dock layout section [DockLayout][%.64s] names no dock space: it is skipped.",
                  name);
      return nullptr;
    }
    std::string& lines = DocksOf(context).reading[*id];
    lines.clear();
    return &lines;
  } catch (...) {
    return nullptr;
  }
}

void ReadSectionLine(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
  try {
    std::string& lines = *static_cast<std::string*>(entry);
    // One byte past the limit is kept, so the reader sees the section was too long.
    if (lines.size() > kMaxDockSectionBytes) return;
    const size_t room = kMaxDockSectionBytes + 1 - lines.size();
    const std::string_view text(line);
    lines.append(text.substr(0, std::min(text.size(), room)));
    if (lines.size() <= kMaxDockSectionBytes) lines += '\n';
  } catch (...) {
  }
}

void ApplySections(ImGuiContext* context, ImGuiSettingsHandler*) {
  try {
    ContextDocks& d = DocksOf(context);
    for (auto& [id, lines] : d.reading) {
      DockLayoutReading reading = ReadDockLayoutLines(lines);
      if (reading.status == DockLayoutReading::Status::OK) {
        DockSpace space(std::move(*reading.layout));
        d.spaces.insert_or_assign(id, std::move(space));
      } else {
        kvu_warning("Dock layout 0x%08X in the settings is %s (%s): the default layout is used.",
                    id, reading.status == DockLayoutReading::Status::OLD ? "old" : "damaged",
                    reading.problem.c_str());
      }
    }
    d.reading.clear();
  } catch (...) {
  }
}

void WriteSections(ImGuiContext* context, ImGuiSettingsHandler*, ImGuiTextBuffer* out) {
  try {
    ContextDocks* d = FindDocks(context);
    if (!d) return;
    for (const auto& [id, space] : d->spaces) {
      if (!space.layout.Valid()) continue;
      const std::string text = DockLayoutSectionText(id, space.layout);
      out->append(text.data(), text.data() + text.size());
    }
  } catch (...) {
  }
}

ImGuiWindow* FindDockedWindow(const std::string& name) {
  return ImGui::FindWindowByName(name.c_str());
}

// Keeps each tab bar in front of the window its pane shows: focusing a window brings it to the
// front, over its tab bar, at the end of the frame.
void RaiseTabBars(ImGuiContext* context, ImGuiContextHook*) {
  ContextDocks* d = FindDocks(context);
  if (!d) return;
  for (const auto& [id, space] : d->spaces) {
    for (const auto& [bar_name, shown] : space.tab_bars) {
      ImGuiWindow* bar = ImGui::FindWindowByName(bar_name.c_str());
      ImGuiWindow* window = FindDockedWindow(shown);
      if (!bar || !window || !bar->Active || window->RootWindow != window) continue;
      if (ImGui::FindWindowDisplayIndex(window) > ImGui::FindWindowDisplayIndex(bar)) {
        ImGui::BringWindowToDisplayBehind(window, bar);
      }
    }
  }
}

bool SubmittedLastFrame(const ImGuiWindow* window) {
  return window && window->LastFrameActive >= ImGui::GetFrameCount() - 1;
}

float Along(const ImVec2& p, int axis) {
  return axis == 0 ? p.x : p.y;
}

ImGuiID SplitterId(int split) {
  return ImGui::GetID(split + 1);  // in the host window's ID scope
}

// Whether the mouse is free for the dock layer: nothing else holds it, no popup is open, and it
// is over a pane of this dock space or over no window at all.
bool MouseIsFree(const DockSpace& space, const std::string& id_prefix) {
  ImGuiContext& g = *GImGui;
  if (!ImGui::IsMousePosValid() || g.ActiveId != 0 || g.MovingWindow || space.dragging ||
      ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
    return false;
  }
  if (!g.HoveredWindow) return true;
  const ImGuiWindow* root = g.HoveredWindow->RootWindow;
  return space.layout.FindWindow(root->Name) >= 0 ||
         std::string_view(root->Name).substr(0, id_prefix.size()) == id_prefix;
}

void UpdateSplitters(DockSpace& space, float dpi_scale, const std::string& tab_prefix) {
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  int highlighted = -1;
  bool active = false;
  if (space.active_splitter >= 0) {
    const int split = space.active_splitter;
    const ImGuiID id = SplitterId(split);
    if (g.ActiveId == id && io.MouseDown[0] && split < space.layout.node_count()) {
      ImGui::KeepAliveID(id);
      const int axis = space.layout.node(split).axis;
      space.layout.MoveSplitter(split, Along(io.MousePos, axis) - space.grab_offset);
      highlighted = split;
      active = true;
    } else {
      if (g.ActiveId == id) ImGui::ClearActiveID();
      space.active_splitter = -1;
      ImGui::MarkIniSettingsDirty();
    }
  }
  if (space.active_splitter < 0 && MouseIsFree(space, tab_prefix)) {
    const int split =
        space.layout.SplitterAt(io.MousePos.x, io.MousePos.y, kSplitterReach * dpi_scale);
    if (split >= 0) {
      const ImGuiID id = SplitterId(split);
      ImGui::SetHoveredID(id);
      highlighted = split;
      if (io.MouseClicked[0]) {
        ImGui::SetActiveID(id, ImGui::GetCurrentWindow());
        space.active_splitter = split;
        space.grab_offset = Along(io.MousePos, space.layout.node(split).axis) -
                            space.layout.SplitterPosition(split);
        active = true;
      }
    }
  }
  if (highlighted < 0) return;
  const DockLayout::Node& n = space.layout.node(highlighted);
  ImGui::SetMouseCursor(n.axis == 0 ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  const float at = space.layout.SplitterPosition(highlighted);
  const float half = kSplitterLineWidth * dpi_scale / 2;
  const ImVec2 from = n.axis == 0 ? ImVec2(at - half, n.rect.y) : ImVec2(n.rect.x, at - half);
  const ImVec2 to =
      n.axis == 0 ? ImVec2(at + half, n.rect.y + n.rect.h) : ImVec2(n.rect.x + n.rect.w, at + half);
  ImGui::GetForegroundDrawList()->AddRectFilled(
      from, to, ImGui::GetColorU32(active ? ImGuiCol_SeparatorActive : ImGuiCol_SeparatorHovered));
}

// A drag of a window by its title bar starts with a press there, when its pane has no tab bar.
void StartTitleDrag(DockSpace& space, const std::string& tab_prefix) {
  ImGuiContext& g = *GImGui;
  const ImGuiIO& io = g.IO;
  if (!io.MouseClicked[0] || !space.drag_window.empty() || g.HoveredId != 0 ||
      !MouseIsFree(space, tab_prefix) || !g.HoveredWindow) {
    return;
  }
  ImGuiWindow* root = g.HoveredWindow->RootWindow;
  if (space.layout.FindWindow(root->Name) < 0 || root->TitleBarHeight <= 0 ||
      !root->TitleBarRect().Contains(io.MouseClickedPos[0])) {
    return;
  }
  space.drag_window = root->Name;
}

// Follows a window drag; on release docks the window where the mouse is.
void UpdateWindowDrag(DockSpace& space) {
  const ImGuiIO& io = ImGui::GetIO();
  if (space.drag_window.empty()) return;
  if (!space.dragging) {
    if (!io.MouseDown[0]) {
      space.drag_window.clear();
    } else if (ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left)) {
      space.dragging = true;
    }
    return;
  }
  if (io.MouseDown[0]) return;
  const ImVec2 at = ImGui::IsMousePosValid() ? io.MousePos : io.MousePosPrev;
  const DockDrop drop = space.layout.DropAt(space.drag_window, at.x, at.y);
  if (space.layout.MoveWindow(space.drag_window, drop)) ImGui::MarkIniSettingsDirty();
  space.drag_window.clear();
  space.dragging = false;
}

// While a window is dragged: where it would go, and its name at the mouse.
void DrawDragPreview(const DockSpace& space) {
  if (!space.dragging) return;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const DockDrop drop = space.layout.DropAt(space.drag_window, mouse.x, mouse.y);
  if (drop.kind != DockDrop::Kind::NONE) {
    const DockRect& r = drop.preview;
    draw->AddRectFilled(ImVec2(r.x, r.y), ImVec2(r.x + r.w, r.y + r.h),
                        ImGui::GetColorU32(ImGuiCol_HeaderActive, kPreviewAlpha));
  }
  const char* label = space.drag_window.c_str();
  const char* label_end = ImGui::FindRenderedTextEnd(label);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  const ImVec2 text = ImGui::CalcTextSize(label, label_end);
  const ImVec2 at(mouse.x + padding.x, mouse.y + padding.y);
  draw->AddRectFilled(at, ImVec2(at.x + text.x + 2 * padding.x, at.y + text.y + 2 * padding.y),
                      ImGui::GetColorU32(ImGuiCol_TabSelected), ImGui::GetStyle().TabRounding);
  draw->AddText(ImVec2(at.x + padding.x, at.y + padding.y), ImGui::GetColorU32(ImGuiCol_Text),
                label, label_end);
}

// Places a docked window into its pane: at once when the window exists, else through its
// settings, which Dear ImGui applies when the window is first begun. A hidden window skips its
// items and takes no input until it is shown again.
void PlaceWindow(const std::string& name, const DockRect& r, bool hidden) {
  const ImVec2 pos(r.x, r.y), size(std::max(1.0f, r.w), std::max(1.0f, r.h));
  if (ImGuiWindow* window = FindDockedWindow(name)) {
    ImGui::SetWindowPos(window, pos, ImGuiCond_Always);
    ImGui::SetWindowSize(window, size, ImGuiCond_Always);
    ImGui::SetWindowCollapsed(window, false, ImGuiCond_Always);
    // Begin counts this down once before it decides whether the window is hidden.
    window->HiddenFramesCanSkipItems = hidden ? 2 : 0;
    return;
  }
  ImGuiWindowSettings* settings = ImGui::FindWindowSettingsByID(ImHashStr(name.c_str()));
  if (!settings) settings = ImGui::CreateNewWindowSettings(name.c_str());
  settings->Pos = ImVec2ih(static_cast<short>(std::clamp(pos.x, -32768.0f, 32767.0f)),
                           static_cast<short>(std::clamp(pos.y, -32768.0f, 32767.0f)));
  settings->Size = ImVec2ih(static_cast<short>(std::clamp(size.x, 1.0f, 32767.0f)),
                            static_cast<short>(std::clamp(size.y, 1.0f, 32767.0f)));
  settings->Collapsed = false;
}

// The tab bar over a pane that shows one of several windows. Returns the window shown after the
// user's click, if any.
std::string DrawTabBar(DockSpace& space, int leaf, const std::string& bar_name,
                       const std::vector<std::string>& tabs, const std::string& shown) {
  const DockRect& r = space.layout.node(leaf).rect;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float bar_height = ImGui::GetFrameHeight();
  ImGuiWindow* shown_window = FindDockedWindow(shown);
  const ImGuiWindow* nav = ImGui::GetCurrentContext()->NavWindow;
  ImGuiWindow* existing_bar = ImGui::FindWindowByName(bar_name.c_str());
  const bool focused = nav && ((shown_window && nav->RootWindow == shown_window) ||
                               (existing_bar && nav->RootWindow == existing_bar));

  ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, r.w), bar_height), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(focused ? ImGuiCol_TitleBgActive
                                                                            : ImGuiCol_TitleBg));
  ImGui::Begin(bar_name.c_str(), nullptr, kTabBarFlags);
  ImGuiWindow* bar = ImGui::GetCurrentWindow();

  // Each tab as wide as its label, all narrowed alike when they do not fit.
  const float spacing = style.ItemInnerSpacing.x;
  std::vector<float> widths;
  float total = 0;
  for (const std::string& name : tabs) {
    const char* label = name.c_str();
    widths.push_back(ImGui::CalcTextSize(label, ImGui::FindRenderedTextEnd(label)).x +
                     style.FramePadding.x * 2);
    total += widths.back() + spacing;
  }
  const float room = std::max(0.0f, r.w - spacing);
  const float narrow = total > room && total > 0 ? room / total : 1.0f;

  std::string now_shown = shown;
  float x = r.x + spacing;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const std::string& name = tabs[i];
    const float w = std::max(1.0f, std::floor(widths[i] * narrow));
    const ImRect bb(ImVec2(x, r.y), ImVec2(x + w, r.y + bar_height));
    x += w + spacing * narrow;
    const ImGuiID id = bar->GetID(name.c_str());
    if (!ImGui::ItemAdd(bb, id)) continue;
    bool hovered = false, held = false;
    if (ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick)) {
      if (name != now_shown) ImGui::MarkIniSettingsDirty();  // the tab shown is saved too
      space.layout.Select(name);
      now_shown = name;
      // The window takes the focus while the tab keeps the mouse, for a drag that may follow.
      if (ImGuiWindow* window = FindDockedWindow(name)) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        const bool keep = g.ActiveIdNoClearOnFocusLoss;
        g.ActiveIdNoClearOnFocusLoss = true;
        ImGui::FocusWindow(window);
        g.ActiveIdNoClearOnFocusLoss = keep;
      }
    }
    if (held && !space.dragging && ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left)) {
      space.drag_window = name;
      space.dragging = true;
    }
    const bool selected = name == now_shown;
    const ImGuiCol col = selected  ? (focused ? ImGuiCol_TabSelected : ImGuiCol_TabDimmedSelected)
                         : hovered ? ImGuiCol_TabHovered
                         : focused ? ImGuiCol_Tab
                                   : ImGuiCol_TabDimmed;
    ImGui::TabItemBackground(bar->DrawList, bb, 0, ImGui::GetColorU32(col));
    const char* label = name.c_str();
    const char* label_end = ImGui::FindRenderedTextEnd(label);
    const ImVec2 text_min(bb.Min.x + style.FramePadding.x, bb.Min.y + style.FramePadding.y);
    const ImVec2 text_max(bb.Max.x - style.FramePadding.x, bb.Max.y);
    ImGui::RenderTextEllipsis(bar->DrawList, text_min, text_max, text_max.x, label, label_end,
                              nullptr);
    space.tabs.push_back(DockTab{name, DockRect{bb.Min.x, bb.Min.y, w, bar_height}, selected});
  }
  ImGui::End();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);
  for (DockTab& tab : space.tabs) {
    if (std::find(tabs.begin(), tabs.end(), tab.window) != tabs.end()) {
      tab.shown = tab.window == now_shown;
    }
  }
  return now_shown;
}

// Places every docked window of the dock space: the window a pane shows fills the pane (under
// the tab bar when the pane has one), the others are hidden.
void PlacePanes(DockSpace& space, ImGuiID dock_id) {
  const float bar_height = ImGui::GetFrameHeight();
  for (int i = 0; i < space.layout.node_count(); ++i) {
    const DockLayout::Node& n = space.layout.node(i);
    if (!n.leaf() || n.windows.empty()) continue;
    // Tabs for the windows that are being drawn.
    std::vector<std::string> present;
    for (const std::string& name : n.windows) {
      if (SubmittedLastFrame(FindDockedWindow(name))) present.push_back(name);
    }
    std::string shown = n.windows[static_cast<size_t>(n.selected)];
    if (!present.empty() && std::find(present.begin(), present.end(), shown) == present.end()) {
      shown = present.front();
    }
    const bool tab_bar = present.size() >= 2;
    if (tab_bar) {
      char bar_name[48];
      std::snprintf(bar_name, sizeof(bar_name), "##DockTabs%08X_%d", dock_id, i);
      shown = DrawTabBar(space, i, bar_name, present, shown);
      space.tab_bars.emplace_back(bar_name, shown);
    }
    const DockLayout::Node& pane = space.layout.node(i);
    for (const std::string& name : pane.windows) {
      DockRect r = pane.rect;
      // The tab bar covers the title bar; a window without one goes below the tab bar.
      const ImGuiWindow* window = FindDockedWindow(name);
      if (tab_bar && window && (window->Flags & ImGuiWindowFlags_NoTitleBar)) {
        r.y += bar_height;
        r.h = std::max(0.0f, r.h - bar_height);
      }
      PlaceWindow(name, r, name != shown);
    }
  }
}

std::string TabBarPrefix(ImGuiID dock_id) {
  char prefix[32];
  std::snprintf(prefix, sizeof(prefix), "##DockTabs%08X_", dock_id);
  return prefix;
}

}  // namespace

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
  layout.Dock("Options", left);
  layout.Dock("Explorer", upper_right);
  layout.Dock("Editor", upper_right);
  layout.Dock("Inspector", upper_right);
  layout.Dock("Properties", lower_right);
  layout.Dock("Console", bottom);
  layout.Dock("Profiler", profiler);
  return layout;
}

DockRect EstimatedWorkspace(const DockingMetrics& m) {
  const float left = std::trunc(kLeftRatio * m.viewport_size.x);
  const float right = std::trunc(kRightRatio * m.viewport_size.x);
  return {m.viewport_pos.x + left, m.area.y, m.viewport_size.x - left - right, m.area.h};
}

void InstallDockLayoutSettings(ImGuiContext* context) {
  if (!context) return;
  ScopedImGuiContext scope(context);  // on this thread alone
  const std::string type(kDockLayoutSectionType);
  if (!ImGui::FindSettingsHandler(type.c_str())) {
    DocksOf(context);
    ImGuiSettingsHandler handler;
    handler.TypeName = kDockLayoutSectionType.data();  // a literal: it outlives the context
    handler.TypeHash = ImHashStr(type.c_str());
    handler.ClearAllFn = &ClearLayouts;
    handler.ReadInitFn = &ClearLayouts;
    handler.ReadOpenFn = &OpenSection;
    handler.ReadLineFn = &ReadSectionLine;
    handler.ApplyAllFn = &ApplySections;
    handler.WriteAllFn = &WriteSections;
    ImGui::AddSettingsHandler(&handler);

    ImGuiContextHook shutdown;
    shutdown.Type = ImGuiContextHookType_Shutdown;
    shutdown.Callback = &ForgetContext;
    ImGui::AddContextHook(context, &shutdown);
    ImGuiContextHook raise;
    raise.Type = ImGuiContextHookType_EndFramePost;
    raise.Callback = &RaiseTabBars;
    ImGui::AddContextHook(context, &raise);
  }
}

const DockLayout* FindDockLayout(ImGuiID id) {
  ContextDocks* d = FindDocks(ImGui::GetCurrentContext());
  if (!d) return nullptr;
  auto found = d->spaces.find(id);
  return found == d->spaces.end() ? nullptr : &found->second.layout;
}

std::vector<DockTab> DockTabs(ImGuiID id) {
  ContextDocks* d = FindDocks(ImGui::GetCurrentContext());
  if (!d) return {};
  auto found = d->spaces.find(id);
  return found == d->spaces.end() ? std::vector<DockTab>{} : found->second.tabs;
}

DockRect configure_docking_layout(bool show_toolbar, bool show_status_bar) {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->WithinFrameScope) return {};
  InstallDockLayoutSettings(g);
  const DockingMetrics m = MeasureDocking(show_toolbar, show_status_bar);
  const ImGuiID id = ImGui::GetID("Root");
  const std::string tab_prefix = TabBarPrefix(id);

  // The layout is built once, while the dock area has room for it, and kept from then on.
  ContextDocks& d = DocksOf(g);
  auto found = d.spaces.find(id);
  if (found == d.spaces.end() && m.area.w > 0 && m.area.h > 0) {
    found = d.spaces.emplace(id, DockSpace(DefaultDockLayout(m.area.w, m.area.h))).first;
  }
  DockSpace* space = found == d.spaces.end() ? nullptr : &found->second;
  if (space) {
    space->tab_bars.clear();
    space->tabs.clear();
    space->layout.Layout(m.area, kMinPaneFrames * m.menu_height);
  }

  // The host window of the dock space covers the dock area, behind every pane; the splitters
  // live in its ID scope.
  ImGui::SetNextWindowPos(ImVec2(m.area.x, m.area.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(m.area.w, std::max(0.0f, m.area.h)), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("Dockspace", nullptr, kHostFlags);
  if (space) {
    UpdateWindowDrag(*space);
    UpdateSplitters(*space, m.dpi_scale, tab_prefix);
    StartTitleDrag(*space, tab_prefix);
  }
  ImGui::End();
  ImGui::PopStyleVar(3);
  if (space) {
    PlacePanes(*space, id);
    DrawDragPreview(*space);
  }

  if (show_toolbar) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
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

  if (space) return space->layout.node(space->layout.central()).rect;
  return EstimatedWorkspace(m);
}

// Only the table itself is read or changed under the lock.
ForkHandlers DocksForkHandlers() {
  return MutexHeldAcrossFork<&DocksMutex>();
}

}  // namespace kinevo::studio
