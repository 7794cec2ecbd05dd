// The Studio's frame layout on Dear ImGui: the bars, the panes' windows, and what the user does
// with the mouse (splitters, tabs, dragging windows), and the layout kept in the settings text.
#include "studio/ux/dock_frame.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "studio/ux/dock_geometry.h"
#include "studio/ux/settings_file.h"
#include "studio/ux/settings_text.h"
#include "tests/studio/ux/dock_panes.h"
#include "tests/studio/ux/panel_probe.h"
#include "tests/studio/ux/stack_sizes.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {

namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

using kinevo::testing::Panes;

ImGuiWindow* Window(const char* name) {
  return ImGui::FindWindowByName(name);
}

DockRect Rect(const ImGuiWindow* w) {
  return {w->Pos.x, w->Pos.y, w->Size.x, w->Size.y};
}

// The dock space's ID: "Root" in the scope of the frame's implicit window, where the tests call
// configure_docking_layout.
ImGuiID RootId() {
  return ImHashStr("Root", 0, ImHashStr("Debug##Default"));
}

// The panes of the default layout at two display sizes, in whole pixels: the left pane takes 15%
// of the width, the right column 22% of the rest, its lower part 30% of the height, the bottom
// pane 25% of the centre and the profiler 42% of what remains.
TEST(DockingLayout, PanesOfTheDefaultLayoutAtTwoDisplaySizes) {
  struct Case {
    float w, h;
    DockRect options, upper_right, lower_right, console, profiler, central;
  };
  // y and height are given below the menu bar and tool bar (36) and above the status bar (32).
  const Case cases[] = {
      {1280,
       720,
       {0, 0, 192, 633},
       {1040, 0, 240, 443},
       {1040, 443, 240, 190},
       {192, 474, 848, 159},
       {683, 0, 357, 474},
       {192, 0, 491, 474}},
      {1920,
       1080,
       {0, 0, 288, 993},
       {1560, 0, 360, 695},
       {1560, 695, 360, 298},
       {288, 744, 1272, 249},
       {1025, 0, 535, 744},
       {288, 0, 737, 744}},
  };
  for (const Case& c : cases) {
    HeadlessImGui ui;
    ImGui::GetIO().DisplaySize = ImVec2(c.w, c.h);
    DockRect central;
    float m = 0;
    RunFrame(ui, [&] {
      m = ImGui::GetFrameHeight();
      const kinevo::testing::StackSizes before = kinevo::testing::StackSizes::Capture();
      central = configure_docking_layout(true, true);
      ImGui::Begin("Options");
      ImGui::End();
      EXPECT_EQ(kinevo::testing::StackSizes::Capture(), before);
    });
    const float top = m + kToolBarHeight;
    auto shifted = [&](DockRect r) { return DockRect{r.x, r.y + top, r.w, r.h}; };
    EXPECT_EQ(central, shifted(c.central)) << c.w;
    RunFrame(ui, [] {});
    const DockLayout* layout = FindDockLayout(RootId());
    ASSERT_NE(layout, nullptr);
    auto panes = Panes(*layout);
    EXPECT_EQ(panes["Options"], shifted(c.options)) << c.w;
    for (const char* tab : {"Explorer", "Editor", "Inspector"}) {
      EXPECT_EQ(panes[tab], shifted(c.upper_right)) << c.w << " " << tab;
    }
    EXPECT_EQ(panes["Properties"], shifted(c.lower_right)) << c.w;
    EXPECT_EQ(panes["Console"], shifted(c.console)) << c.w;
    EXPECT_EQ(panes["Profiler"], shifted(c.profiler)) << c.w;
    // The tool bar under the menu bar, the status bar at the bottom, the host over the dock area.
    EXPECT_EQ(Rect(Window("ToolBar")), (DockRect{0, m, c.w, kToolBarHeight}));
    EXPECT_EQ(Rect(Window("StatusBar")),
              (DockRect{0, c.h - kStatusBarHeight, c.w, kStatusBarHeight}));
    EXPECT_EQ(Rect(Window("Dockspace")), (DockRect{0, top, c.w, c.h - top - kStatusBarHeight}));
    // A window begun after the layout sits in its pane.
    EXPECT_EQ(Rect(Window("Options")), shifted(c.options));
  }
}

TEST(DockingLayout, TheLayoutIsBuiltOnceAndWindowsStayInTheirPanes) {
  HeadlessImGui ui;
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  auto draw = [] {
    configure_docking_layout(true, true);
    ImGui::Begin("Console");
    ImGui::End();
  };
  RunFrame(ui, draw);
  const DockLayout* layout = FindDockLayout(RootId());
  ASSERT_NE(layout, nullptr);
  const auto first = Panes(*layout);
  const DockRect console = Rect(Window("Console"));

  // Moved by the user, the window is put back; the layout itself stays the same object.
  RunFrame(ui, [] { ImGui::SetWindowPos("Console", ImVec2(5, 5)); });
  RunFrame(ui, draw);
  EXPECT_EQ(FindDockLayout(RootId()), layout);
  EXPECT_EQ(Panes(*layout), first);
  RunFrame(ui, draw);
  EXPECT_EQ(Rect(Window("Console")), console);

  // A larger display: every pane keeps its share of the dock area.
  ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
  DockRect central;
  RunFrame(ui, [&] { central = configure_docking_layout(true, true); });
  const float m = ImGui::GetFrameHeight(), top = m + kToolBarHeight;
  EXPECT_EQ(central, (DockRect{288, top, 737, 744}));
  auto panes = Panes(*layout);
  EXPECT_EQ(panes["Options"], (DockRect{0, top, 288, 993}));
  EXPECT_EQ(panes["Inspector"], (DockRect{1560, top, 360, 695}));
  EXPECT_EQ(panes["Properties"], (DockRect{1560, top + 695, 360, 298}));
}

TEST(DockingLayout, BarsFollowTheirFlagsAndTheDisplayScale) {
  struct Case {
    bool toolbar, status;
    float dpi;
  };
  for (const Case& c :
       {Case{false, true, 1}, Case{true, false, 1}, Case{false, false, 1}, Case{true, true, 2}}) {
    HeadlessImGui ui;
    ImGui::GetIO().DisplaySize = ImVec2(1000, 800);
    ImGui::GetStyle().FontScaleDpi = c.dpi;
    DockRect central;
    float m = 0;
    RunFrame(ui, [&] {
      m = ImGui::GetFrameHeight();
      central = configure_docking_layout(c.toolbar, c.status);
    });
    const float t = c.toolbar ? 36 * c.dpi : 0, b = c.status ? 32 * c.dpi : 0;
    const DockRect area = FindDockLayout(RootId())->node(DockLayout::kRoot).rect;
    EXPECT_EQ(area, (DockRect{0, m + t, 1000, 800 - m - t - b}));
    EXPECT_EQ(central.y, m + t);
    EXPECT_EQ(Window("ToolBar") != nullptr, c.toolbar);
    EXPECT_EQ(Window("StatusBar") != nullptr, c.status);
    if (c.toolbar) {
      EXPECT_EQ(Window("ToolBar")->Size.y, t);
    }
    if (c.status) {
      EXPECT_EQ(Rect(Window("StatusBar")), (DockRect{0, 800 - b, 1000, b}));
    }
  }
}

TEST(DockingLayout, WithoutRoomForPanesTheWorkspaceIsEstimated) {
  HeadlessImGui ui;
  ImGui::GetIO().DisplaySize = ImVec2(300, 60);
  DockRect central;
  float m = 0;
  RunFrame(ui, [&] {
    m = ImGui::GetFrameHeight();
    central = configure_docking_layout(true, true);
  });
  EXPECT_EQ(FindDockLayout(RootId()), nullptr);
  EXPECT_EQ(central, (DockRect{45, m + 36, 300 - 45 - 66, 60 - m - 36 - 32}));

  // Once the display has room, the layout is built and the central node is the answer.
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  RunFrame(ui, [&] { central = configure_docking_layout(true, true); });
  ASSERT_NE(FindDockLayout(RootId()), nullptr);
  EXPECT_EQ(central, (DockRect{192, m + 36, 491, 474}));
}

TEST(DockingLayout, OutsideAFrameNothingHappens) {
  EXPECT_EQ(configure_docking_layout(true, true), DockRect{});  // no context
  HeadlessImGui ui;
  EXPECT_EQ(configure_docking_layout(true, true), DockRect{});  // no frame
  EXPECT_EQ(FindDockLayout(RootId()), nullptr);
}

// The Studio's panes, each with a button that counts its clicks.
struct Studio {
  std::map<std::string, int> clicks;
  DockRect workspace;
  void Draw() {
    workspace = configure_docking_layout(true, true);
    for (const char* name :
         {"Options", "Explorer", "Editor", "Inspector", "Properties", "Console", "Profiler"}) {
      if (ImGui::Begin(name)) {
        if (ImGui::Button("Press", ImVec2(-1, 0))) ++clicks[name];
      }
      ImGui::End();
    }
  }
  kinevo::testing::DrawFn fn() {
    return [this] { Draw(); };
  }
};

// A drag from `from` to `to`, and one frame more: the dock lays out again after a drop.
void DragAndSettle(HeadlessImGui& ui, const kinevo::testing::DrawFn& draw, ImVec2 from, ImVec2 to) {
  kinevo::testing::Drag(ui, draw, from, to);
  RunFrame(ui, draw);
}

ImVec2 Centre(const DockRect& r) {
  return ImVec2(r.x + r.w / 2, r.y + r.h / 2);
}

const DockTab* FindTab(const std::vector<DockTab>& tabs, const std::string& window) {
  for (const DockTab& tab : tabs) {
    if (tab.window == window) return &tab;
  }
  return nullptr;
}

std::string SavedSettings() {
  size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  return std::string(text, size);
}

TEST(DockingLayout, APaneOfSeveralWindowsShowsOneBehindItsTabs) {
  HeadlessImGui ui;
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  Studio studio;
  for (int i = 0; i < 3; ++i) RunFrame(ui, studio.fn());
  const std::vector<DockTab> tabs = DockTabs(RootId());
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0].window, "Explorer");
  EXPECT_EQ(tabs[1].window, "Editor");
  EXPECT_EQ(tabs[2].window, "Inspector");
  EXPECT_TRUE(tabs[0].shown);
  // The tabs lie side by side over the pane's top, where the window's title bar was.
  const DockRect pane = Rect(Window("Explorer"));
  for (const DockTab& tab : tabs) {
    EXPECT_EQ(tab.rect.y, pane.y);
    EXPECT_EQ(tab.rect.h, ImGui::GetFrameHeight());
    EXPECT_GT(tab.rect.x, pane.x);
    EXPECT_LT(tab.rect.x + tab.rect.w, pane.x + pane.w);
  }
  EXPECT_GT(tabs[1].rect.x, tabs[0].rect.x + tabs[0].rect.w);
  EXPECT_FALSE(Window("Explorer")->Hidden);
  EXPECT_TRUE(Window("Editor")->Hidden);
  EXPECT_TRUE(Window("Inspector")->Hidden);
  ui.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/dock_tabs.png");

  // A click on the pane's button reaches the shown window only.
  const ImVec2 button(pane.x + pane.w / 2, pane.y + ImGui::GetFrameHeight() + 12);
  kinevo::testing::Click(ui, studio.fn(), button);
  EXPECT_EQ(studio.clicks["Explorer"], 1);
  EXPECT_EQ(studio.clicks["Editor"], 0);

  // A click on a tab shows its window; the one shown before is hidden.
  kinevo::testing::Click(ui, studio.fn(), Centre(tabs[1].rect));
  EXPECT_TRUE(FindTab(DockTabs(RootId()), "Editor")->shown);
  EXPECT_FALSE(Window("Editor")->Hidden);
  EXPECT_TRUE(Window("Explorer")->Hidden);
  EXPECT_EQ(Rect(Window("Editor")), pane);
  kinevo::testing::Click(ui, studio.fn(), button);
  EXPECT_EQ(studio.clicks["Explorer"], 1);
  EXPECT_EQ(studio.clicks["Editor"], 1);
  EXPECT_EQ(studio.clicks["Inspector"], 0);
  ui.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/dock_tab_clicked.png");
  // The tab shown is part of the saved layout.
  EXPECT_NE(SavedSettings().find("Pane=1\nTab=Explorer\nTab=Editor\nTab=Inspector\n"),
            std::string::npos);
  // On a display too small for the tabs' labels, the tabs narrow and stay inside their pane.
  ImGui::GetIO().DisplaySize = ImVec2(260, 200);
  for (int i = 0; i < 3; ++i) RunFrame(ui, studio.fn());
  const DockRect narrow = Rect(Window("Editor"));
  for (const DockTab& tab : DockTabs(RootId())) {
    EXPECT_GE(tab.rect.w, 1);
    EXPECT_LE(tab.rect.x + tab.rect.w, narrow.x + narrow.w) << tab.window;
  }
}

TEST(DockingLayout, ASplitterDragResizesTheNeighbouringPanes) {
  HeadlessImGui ui;
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  Studio studio;
  for (int i = 0; i < 3; ++i) RunFrame(ui, studio.fn());
  const DockRect options = Rect(Window("Options"));
  const DockRect inspector = Rect(Window("Inspector"));
  const DockRect profiler = Rect(Window("Profiler"));
  const DockRect workspace = studio.workspace;

  // Hovering the border shows the resize cursor; a little further away it does not.
  ImGui::GetIO().AddMousePosEvent(options.w + 2, 300);
  RunFrame(ui, studio.fn());
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeEW);
  ImGui::GetIO().AddMousePosEvent(options.w + 20, 300);
  RunFrame(ui, studio.fn());
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeEW);

  DragAndSettle(ui, studio.fn(), ImVec2(options.w + 1, 300), ImVec2(options.w + 61, 310));
  EXPECT_EQ(Rect(Window("Options")), (DockRect{0, options.y, options.w + 60, options.h}));
  EXPECT_EQ(studio.workspace,
            (DockRect{workspace.x + 60, workspace.y, workspace.w - 60, workspace.h}));
  EXPECT_EQ(Rect(Window("Inspector")), inspector);
  EXPECT_EQ(Rect(Window("Profiler")), profiler);
  EXPECT_EQ(studio.clicks["Options"], 0);  // the drag went to the splitter, not the pane
  ui.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/dock_splitter_dragged.png");

  // Dragged far, the workspace keeps its minimum; the fractions survive a larger display.
  DragAndSettle(ui, studio.fn(), ImVec2(options.w + 61, 300), ImVec2(2000, 300));
  EXPECT_EQ(studio.workspace.w, 2 * ImGui::GetFrameHeight());
  DragAndSettle(ui, studio.fn(), ImVec2(studio.workspace.x, 300), ImVec2(320, 300));
  EXPECT_EQ(Rect(Window("Options")).w, 320);
  ImGui::GetIO().DisplaySize = ImVec2(2560, 1440);
  RunFrame(ui, studio.fn());
  RunFrame(ui, studio.fn());
  EXPECT_EQ(Rect(Window("Options")).w, 640);
}

TEST(DockingLayout, DraggingATabOntoAnotherPaneDocksItThere) {
  HeadlessImGui ui;
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  Studio studio;
  for (int i = 0; i < 3; ++i) RunFrame(ui, studio.fn());
  const DockRect console = Rect(Window("Console"));
  const DockRect upper_right = Rect(Window("Explorer"));
  const DockTab inspector = *FindTab(DockTabs(RootId()), "Inspector");

  DragAndSettle(ui, studio.fn(), Centre(inspector.rect), Centre(console));
  const DockLayout* layout = FindDockLayout(RootId());
  ASSERT_TRUE(layout->Valid());
  EXPECT_EQ(layout->node(layout->FindWindow("Console")).windows,
            (std::vector<std::string>{"Console", "Inspector"}));
  EXPECT_EQ(layout->node(layout->FindWindow("Explorer")).windows,
            (std::vector<std::string>{"Explorer", "Editor"}));
  RunFrame(ui, studio.fn());
  EXPECT_EQ(Rect(Window("Inspector")), console);
  EXPECT_FALSE(Window("Inspector")->Hidden);
  EXPECT_TRUE(Window("Console")->Hidden);
  EXPECT_TRUE(FindTab(DockTabs(RootId()), "Inspector")->shown);
  EXPECT_EQ(Rect(Window("Explorer")), upper_right);
  ui.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/dock_tab_dragged.png");

  // The Editor dragged to the bottom edge of its own pane splits it; dragged back onto the
  // Explorer's pane, the split goes again and no empty pane stays.
  const DockTab editor = *FindTab(DockTabs(RootId()), "Editor");
  DragAndSettle(ui, studio.fn(), Centre(editor.rect),
                ImVec2(upper_right.x + upper_right.w / 2, upper_right.y + upper_right.h - 5));
  EXPECT_EQ(Rect(Window("Editor")).y, upper_right.y + std::trunc(upper_right.h / 2));
  EXPECT_EQ(Rect(Window("Explorer")).h, std::trunc(upper_right.h / 2));
  const int count = layout->node_count();
  DragAndSettle(ui, studio.fn(), ImVec2(upper_right.x + 60, Rect(Window("Editor")).y + 5),
                ImVec2(upper_right.x + 60, upper_right.y + 60));
  EXPECT_EQ(layout->node_count(), count - 2);
  EXPECT_EQ(Rect(Window("Explorer")), upper_right);
  EXPECT_TRUE(layout->Valid());
}

TEST(DockingLayout, DraggingALonePaneByItsTitleSplitsTheTarget) {
  HeadlessImGui ui;
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  Studio studio;
  for (int i = 0; i < 3; ++i) RunFrame(ui, studio.fn());
  const DockRect options = Rect(Window("Options"));
  const DockRect console = Rect(Window("Console"));
  // The Options pane's title, to the right edge of the Console pane.
  DragAndSettle(ui, studio.fn(), ImVec2(options.x + 40, options.y + 5),
                ImVec2(console.x + console.w - 10, console.y + console.h / 2));
  const DockLayout* layout = FindDockLayout(RootId());
  ASSERT_TRUE(layout->Valid());
  RunFrame(ui, studio.fn());
  // The left pane is gone: the workspace and the console start at the left of the dock area.
  EXPECT_EQ(studio.workspace.x, 0);
  const DockRect now = Rect(Window("Options"));
  const DockRect console_now = Rect(Window("Console"));
  EXPECT_EQ(now.y, console_now.y);
  EXPECT_EQ(now.x, console_now.x + console_now.w);
  EXPECT_EQ(now.h, console.h);

  // A drag released outside every pane, or a press in the window's body, changes nothing.
  const auto panes = Panes(*layout);
  DragAndSettle(ui, studio.fn(), ImVec2(now.x + 30, now.y + 5), ImVec2(600, 5));
  DragAndSettle(ui, studio.fn(), ImVec2(now.x + 30, now.y + 60), ImVec2(100, 100));
  EXPECT_EQ(Panes(*layout), panes);
}

TEST(DockingLayout, TheLayoutComesBackFromTheSettingsText) {
  std::string saved;
  std::map<std::string, DockRect> arranged;
  {
    HeadlessImGui ui;
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    Studio studio;
    for (int i = 0; i < 3; ++i) RunFrame(ui, studio.fn());
    const DockRect console = Rect(Window("Console"));
    DragAndSettle(ui, studio.fn(), Centre(FindTab(DockTabs(RootId()), "Editor")->rect),
                  Centre(console));
    DragAndSettle(ui, studio.fn(), ImVec2(Rect(Window("Options")).w + 1, 300), ImVec2(300, 300));
    arranged = Panes(*FindDockLayout(RootId()));
    saved = SavedSettings();
  }
  EXPECT_NE(saved.find("[DockLayout][0x"), std::string::npos);

  // A new context with the saved text: the same panes, at once.
  HeadlessImGui ui;
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  InstallDockLayoutSettings(ui.context());
  ImGui::LoadIniSettingsFromMemory(saved.data(), saved.size());
  Studio studio;
  RunFrame(ui, studio.fn());
  EXPECT_EQ(Panes(*FindDockLayout(RootId())), arranged);
  RunFrame(ui, studio.fn());
  RunFrame(ui, studio.fn());
  EXPECT_TRUE(FindTab(DockTabs(RootId()), "Editor")->shown);

  // Settings without a layout, as after reset_config: the default layout again.
  ImGui::LoadIniSettingsFromMemory("\n\n", 2);
  RunFrame(ui, studio.fn());
  EXPECT_EQ(Panes(*FindDockLayout(RootId()))["Options"].w, 192);
  EXPECT_EQ(Panes(*FindDockLayout(RootId()))["Editor"],
            Panes(*FindDockLayout(RootId()))["Explorer"]);
}

TEST(DockingLayout, DamagedOrOldSectionsFallBackToTheDefaultWithAWarning) {
  struct Case {
    const char* section;
    const char* warning;
  } cases[] = {
      {"Version=1\nSplit=X 0.5\nPane=0\nTab=Options\n", "is damaged (line 4: the tree is"},
      {"Version=7\nSomething=new\n", "is old (version 7"},
      {"Split=X 0.5\nPane=0\nTab=A\nCentral=\n", "is damaged (line 0: no version)"},
  };
  for (const Case& c : cases) {
    HeadlessImGui ui;
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    InstallDockLayoutSettings(ui.context());
    kinevo::testing::LogCatcher log;
    // The window section after the damaged one still loads.
    const std::string text = std::string("[DockLayout][0x") + "00000001]\n" + c.section +
                             "\n[Window][Elsewhere]\nPos=70,80\nSize=100,50\n\n";
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
    ASSERT_EQ(log.messages().size(), 1u) << c.section;
    EXPECT_NE(
        log.messages()[0].find("Dock layout 0x00000001 in the settings " + std::string(c.warning)),
        std::string::npos)
        << log.messages()[0];
    EXPECT_NE(log.messages()[0].find("the default layout is used"), std::string::npos);
    EXPECT_NE(ImGui::FindWindowSettingsByID(ImHashStr("Elsewhere")), nullptr);
    EXPECT_EQ(FindDockLayout(1), nullptr);
  }
  // A section without a dock space ID is skipped with a warning.
  HeadlessImGui ui;
  InstallDockLayoutSettings(ui.context());
  kinevo::testing::LogCatcher log;
  ImGui::LoadIniSettingsFromMemory("[DockLayout][Root]\nVersion=1\n", 0);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_NE(log.messages()[0].find("names no dock space"), std::string::npos);
}

TEST(DockingLayout, TheSettingsFileKeepsTheLayoutAndResetBringsTheDefaultBack) {
  kinevo::testing::TempDir dir;
  const std::string path = (dir.path() / "settings.ini").string();
  // A file written before the layout was kept: Dear ImGui's window sections and the theme.
  kinevo::testing::WriteFile(path,
                             "[Window][Options]\nPos=0,0\nSize=10,10\n\n[Studio][UX]\ntheme=1\n");
  DockRect moved_central;
  {
    HeadlessImGui ui;
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    InstallDockLayoutSettings(ui.context());
    EXPECT_EQ(LoadSettings(path, GuiTheme::LIGHT), GuiTheme::DARK);
    Studio studio;
    for (int i = 0; i < 3; ++i) RunFrame(ui, studio.fn());
    EXPECT_EQ(Rect(Window("Options")).w, 192);
    DragAndSettle(ui, studio.fn(), ImVec2(193, 300), ImVec2(250, 300));
    moved_central = studio.workspace;
    SaveSettings(GuiTheme::DARK, path);
  }
  EXPECT_NE(kinevo::testing::ReadFile(path).find("[DockLayout][0x"), std::string::npos);
  {
    HeadlessImGui ui;
    ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
    InstallDockLayoutSettings(ui.context());
    EXPECT_EQ(LoadSettings(path, GuiTheme::LIGHT), GuiTheme::DARK);
    Studio studio;
    RunFrame(ui, studio.fn());
    EXPECT_EQ(studio.workspace, moved_central);
    ResetConfig(path);
    LoadSettings(path, GuiTheme::LIGHT);
    RunFrame(ui, studio.fn());
    EXPECT_EQ(studio.workspace.x, 192);
  }
}

TEST(DockingLayout, SplittersLeaveTheMouseToWindowsAndPopupsInFront) {
  HeadlessImGui ui;
  ImGui::GetIO().DisplaySize = ImVec2(1280, 720);
  Studio studio;
  bool popup = false;
  int floating_clicks = 0;
  // A floating window over the left pane's border, and (on request) an open popup.
  auto draw = [&] {
    studio.Draw();
    ImGui::SetNextWindowPos(ImVec2(150, 300), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(100, 80), ImGuiCond_Always);
    ImGui::Begin("Floating", nullptr, ImGuiWindowFlags_NoMove);
    if (ImGui::Button("Here", ImVec2(-1, -1))) ++floating_clicks;
    ImGui::End();
    if (popup && !ImGui::IsPopupOpen("Menu")) ImGui::OpenPopup("Menu");
    if (ImGui::BeginPopup("Menu")) {
      ImGui::TextUnformatted("menu");
      if (!popup) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
  };
  for (int i = 0; i < 3; ++i) RunFrame(ui, draw);
  const float border = Rect(Window("Options")).w;

  kinevo::testing::Click(ui, draw, ImVec2(border + 1, 340));
  EXPECT_EQ(floating_clicks, 1);
  Drag(ui, draw, ImVec2(border + 1, 340), ImVec2(border + 80, 340));
  EXPECT_EQ(Rect(Window("Options")).w, border);

  popup = true;
  RunFrame(ui, draw);
  ImGui::GetIO().AddMousePosEvent(border + 1, 150);
  RunFrame(ui, draw);
  EXPECT_NE(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeEW);
  Drag(ui, draw, ImVec2(border + 1, 150), ImVec2(border + 80, 150));
  EXPECT_EQ(Rect(Window("Options")).w, border);

  // With the popup gone, the same drag moves the border.
  popup = false;
  RunFrame(ui, draw);
  Drag(ui, draw, ImVec2(border + 1, 150), ImVec2(border + 80, 150));
  EXPECT_EQ(Rect(Window("Options")).w, border + 79);
}

}  // namespace
}  // namespace kinevo::studio
