#include "studio/ux/docking_layout.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "studio/ux/dock_layout.h"
#include "tests/studio/ux/stack_sizes.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {

void PrintTo(const DockRect& r, std::ostream* os) {
  *os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

std::map<std::string, DockRect> Panes(const DockLayout& layout) {
  std::map<std::string, DockRect> panes;
  for (const auto& [name, node] : layout.windows()) panes[name] = layout.node(node).rect;
  return panes;
}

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
    EXPECT_EQ(panes["Dockspace"], shifted(c.central)) << c.w;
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

  // A larger display: the side panes keep their sizes, the central workspace takes the rest.
  ImGui::GetIO().DisplaySize = ImVec2(1920, 1080);
  DockRect central;
  RunFrame(ui, [&] { central = configure_docking_layout(true, true); });
  const float m = ImGui::GetFrameHeight(), top = m + kToolBarHeight;
  EXPECT_EQ(central, (DockRect{192, top, 1920 - 192 - 240 - 357, 993 - 159}));
  auto panes = Panes(*layout);
  EXPECT_EQ(panes["Options"], (DockRect{0, top, 192, 993}));
  EXPECT_EQ(panes["Inspector"], (DockRect{1680, top, 240, 695}));
  EXPECT_EQ(panes["Properties"], (DockRect{1680, top + 695, 240, 298}));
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

TEST(DockLayout, SplitsKeepTheCentreAndRefuseNonLeaves) {
  DockLayout layout(100, 50);
  const auto [left, rest] = layout.Split(DockLayout::kRoot, DockDir::LEFT, 0.25f);
  layout.Dock("A", rest);
  const auto [top, centre] = layout.Split(rest, DockDir::UP, 0.5f);
  EXPECT_EQ(layout.central(), centre);
  EXPECT_EQ(layout.node(left).rect, (DockRect{0, 0, 25, 50}));
  EXPECT_EQ(layout.node(top).rect, (DockRect{25, 0, 75, 25}));
  DockRect a;
  ASSERT_TRUE(layout.WindowRect("A", &a));  // the window went with the centre
  EXPECT_EQ(a, (DockRect{25, 25, 75, 25}));
  EXPECT_EQ(layout.Split(rest, DockDir::LEFT, 0.5f), std::make_pair(-1, -1));
  EXPECT_EQ(layout.Split(99, DockDir::LEFT, 0.5f), std::make_pair(-1, -1));
  // Shrunk below a side pane's size, the centre gets nothing and no size turns negative.
  layout.Layout({0, 0, 10, 50});
  EXPECT_EQ(layout.node(left).rect, (DockRect{0, 0, 10, 50}));
  EXPECT_EQ(layout.node(centre).rect, (DockRect{10, 25, 0, 25}));
}

}  // namespace
}  // namespace kinevo::studio
