// The dock area's geometry: splits, layout at new sizes, splitters, drop targets and moving
// windows between panes.
#include "studio/ux/dock_geometry.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "studio/ux/dock_frame.h"
#include "tests/studio/ux/dock_panes.h"

namespace kinevo::studio {

void PrintTo(const DockRect& r, std::ostream* os) {
  *os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

namespace {

constexpr float kMin = 38;  // two frame heights at the default font

using kinevo::testing::Panes;

// The default layout placed in a 1280 x 633 dock area at the origin.
DockLayout Default() {
  DockLayout layout = DefaultDockLayout(1280, 633);
  layout.Layout({0, 0, 1280, 633}, kMin);
  return layout;
}

TEST(DockGeometry, SplitsKeepTheCentreAndRefuseNonLeaves) {
  DockLayout layout(100, 50);
  const auto [left, rest] = layout.Split(DockLayout::kRoot, DockDir::LEFT, 0.25f);
  const auto [top, centre] = layout.Split(rest, DockDir::UP, 0.5f);
  EXPECT_EQ(layout.central(), centre);
  EXPECT_EQ(layout.node(left).rect, (DockRect{0, 0, 25, 50}));
  EXPECT_EQ(layout.node(top).rect, (DockRect{25, 0, 75, 25}));
  EXPECT_EQ(layout.node(centre).rect, (DockRect{25, 25, 75, 25}));
  EXPECT_EQ(layout.Split(rest, DockDir::LEFT, 0.5f), std::make_pair(-1, -1));
  EXPECT_EQ(layout.Split(99, DockDir::LEFT, 0.5f), std::make_pair(-1, -1));
  // Nothing docks into the central workspace, no window twice, no name that breaks a line.
  EXPECT_TRUE(layout.Dock("A", left));
  EXPECT_FALSE(layout.Dock("A", top));
  EXPECT_FALSE(layout.Dock("B", centre));
  EXPECT_FALSE(layout.Dock("B\nC", top));
  EXPECT_FALSE(layout.Dock("", top));
  EXPECT_FALSE(layout.Valid());  // `top` is an empty pane
  EXPECT_TRUE(layout.Dock("B", top));
  EXPECT_TRUE(layout.Valid());
}

TEST(DockGeometry, FractionsSurviveResizeAndMinimumSizesHold) {
  DockLayout layout = Default();
  const auto before = Panes(layout);
  EXPECT_EQ(before.at("Options"), (DockRect{0, 0, 192, 633}));
  EXPECT_EQ(before.at("Inspector"), (DockRect{1040, 0, 240, 443}));
  EXPECT_EQ(layout.node(layout.central()).rect, (DockRect{192, 0, 491, 474}));

  // Twice the size: every pane twice as large.
  layout.Layout({0, 0, 2560, 1266}, kMin);
  for (const auto& [name, r] : Panes(layout)) {
    const DockRect& b = before.at(name);
    EXPECT_NEAR(r.x, 2 * b.x, 1) << name;
    EXPECT_NEAR(r.w, 2 * b.w, 1) << name;
    EXPECT_NEAR(r.h, 2 * b.h, 1) << name;
  }
  // Squeezed: no pane below the minimum while the area has room for all of them.
  layout.Layout({0, 0, 400, 300}, kMin);
  for (int i = 0; i < layout.node_count(); ++i) {
    if (!layout.node(i).leaf()) continue;
    EXPECT_GE(layout.node(i).rect.w, kMin) << i;
    EXPECT_GE(layout.node(i).rect.h, kMin) << i;
  }
  // Without room, sizes shrink but never turn negative; back at the first size all is as before.
  layout.Layout({0, 0, 20, 10}, kMin);
  for (int i = 0; i < layout.node_count(); ++i) {
    EXPECT_GE(layout.node(i).rect.w, 0) << i;
    EXPECT_GE(layout.node(i).rect.h, 0) << i;
  }
  layout.Layout({0, 0, 1280, 633}, kMin);
  EXPECT_EQ(Panes(layout), before);
}

TEST(DockGeometry, SplittersAreFoundNearBordersAndMoveOnlyTheirNeighbours) {
  DockLayout layout = Default();
  const int options_border = layout.SplitterAt(193, 300, 4);
  ASSERT_GE(options_border, 0);
  EXPECT_EQ(layout.SplitterPosition(options_border), 192);
  EXPECT_EQ(layout.SplitterAt(197, 300, 4), -1);  // beyond reach
  // Where the console's top border meets the right column, the nearer border wins, and on a tie
  // the inner one.
  const int right_border = layout.SplitterAt(1041, 473, 4);
  ASSERT_GE(right_border, 0);
  EXPECT_EQ(layout.node(right_border).axis, 0);
  EXPECT_EQ(layout.SplitterPosition(right_border), 1040);
  const int console_border = layout.SplitterAt(1039, 475, 4);
  ASSERT_GE(console_border, 0);
  EXPECT_EQ(layout.node(console_border).axis, 1);
  EXPECT_EQ(layout.SplitterPosition(console_border), 474);

  const auto before = Panes(layout);
  layout.MoveSplitter(options_border, 250);
  auto after = Panes(layout);
  EXPECT_EQ(after["Options"], (DockRect{0, 0, 250, 633}));
  // The panes beyond the workspace keep their sizes; the workspace and the console give way.
  EXPECT_EQ(after["Inspector"], before.at("Inspector"));
  EXPECT_EQ(after["Profiler"], before.at("Profiler"));
  EXPECT_EQ(layout.node(layout.central()).rect, (DockRect{250, 0, 433, 474}));
  EXPECT_EQ(after["Console"], (DockRect{250, 474, 790, 159}));

  // Dragged past the neighbours, the border stops where the workspace keeps its minimum.
  layout.MoveSplitter(options_border, 5000);
  EXPECT_EQ(layout.node(layout.central()).rect.w, kMin);
  layout.MoveSplitter(options_border, -50);
  EXPECT_EQ(Panes(layout)["Options"].w, kMin);
  EXPECT_TRUE(layout.Valid());

  // The moved fractions survive a new size.
  layout.MoveSplitter(options_border, 320);
  layout.Layout({0, 0, 2560, 1266}, kMin);
  EXPECT_EQ(Panes(layout)["Options"].w, 640);
}

TEST(DockGeometry, DropTargets) {
  const DockLayout layout = Default();
  using K = DockDrop::Kind;
  struct Case {
    const char* window;
    float x, y;
    K kind;
    DockDir dir;
    const char* target;  // a window of the target pane, "" for the workspace
  } cases[] = {
      {"Console", 96, 300, K::TAB, DockDir::LEFT, "Options"},      // centre of Options
      {"Console", 10, 300, K::SPLIT, DockDir::LEFT, "Options"},    // its left edge
      {"Console", 180, 300, K::SPLIT, DockDir::RIGHT, "Options"},  // its right edge
      {"Console", 96, 20, K::SPLIT, DockDir::UP, "Options"},       // its top
      {"Console", 96, 620, K::SPLIT, DockDir::DOWN, "Options"},    // its bottom
      {"Console", 200, 230, K::SPLIT, DockDir::LEFT, ""},          // the workspace's edge
      {"Console", 437, 237, K::NONE, DockDir::LEFT, ""},           // not over the workspace
      {"Options", 96, 300, K::NONE, DockDir::LEFT, ""},            // alone in its own pane
      {"Options", 10, 300, K::NONE, DockDir::LEFT, ""},            // ... at any edge
      {"Editor", 1160, 220, K::NONE, DockDir::LEFT, ""},           // a tab in its own pane
      {"Editor", 1160, 430, K::SPLIT, DockDir::DOWN, "Explorer"},  // ... to its own edge
      {"Nobody", 96, 300, K::NONE, DockDir::LEFT, ""},             // not docked
      {"Console", -5, 300, K::NONE, DockDir::LEFT, ""},            // outside the area
  };
  for (const Case& c : cases) {
    const DockDrop drop = layout.DropAt(c.window, c.x, c.y);
    EXPECT_EQ(drop.kind, c.kind) << c.window << " " << c.x << "," << c.y;
    if (c.kind == K::NONE) continue;
    const int expected = *c.target ? layout.FindWindow(c.target) : layout.central();
    EXPECT_EQ(drop.leaf, expected) << c.window << " " << c.x << "," << c.y;
    if (c.kind == K::SPLIT) {
      EXPECT_EQ(drop.dir, c.dir) << c.x << "," << c.y;
    }
  }
  // The preview of a split is the half at the edge; of a tab, the whole pane.
  EXPECT_EQ(layout.DropAt("Console", 10, 300).preview, (DockRect{0, 0, 96, 633}));
  EXPECT_EQ(layout.DropAt("Console", 96, 620).preview, (DockRect{0, 317, 192, 316}));
  EXPECT_EQ(layout.DropAt("Console", 96, 300).preview, (DockRect{0, 0, 192, 633}));
}

TEST(DockGeometry, MovingWindowsKeepsTheTreeValid) {
  // As a tab: the window joins the pane's tabs, shown; its old pane goes and its neighbour grows.
  DockLayout layout = Default();
  const DockRect options = Panes(layout)["Options"];
  ASSERT_TRUE(layout.MoveWindow("Console", layout.DropAt("Console", 96, 300)));
  EXPECT_TRUE(layout.Valid());
  const DockLayout::Node& pane = layout.node(layout.FindWindow("Options"));
  EXPECT_EQ(pane.windows, (std::vector<std::string>{"Options", "Console"}));
  EXPECT_EQ(pane.selected, 1);
  EXPECT_EQ(pane.rect, options);
  EXPECT_EQ(layout.node(layout.central()).rect, (DockRect{192, 0, 491, 633}));

  // Split off an edge: a new pane of half the target's size.
  layout = Default();
  ASSERT_TRUE(layout.MoveWindow("Profiler", layout.DropAt("Profiler", 1160, 600)));
  EXPECT_TRUE(layout.Valid());
  EXPECT_EQ(Panes(layout)["Profiler"], (DockRect{1040, 538, 240, 95}));
  EXPECT_EQ(Panes(layout)["Properties"], (DockRect{1040, 443, 240, 95}));
  EXPECT_EQ(layout.node(layout.central()).rect, (DockRect{192, 0, 848, 474}));

  // A tab taken out of its pane to the pane's own edge: the other tabs stay, the first shown.
  layout = Default();
  ASSERT_TRUE(layout.Select("Editor"));
  ASSERT_TRUE(layout.MoveWindow("Editor", layout.DropAt("Editor", 1160, 430)));
  EXPECT_TRUE(layout.Valid());
  const DockLayout::Node& upper = layout.node(layout.FindWindow("Explorer"));
  EXPECT_EQ(upper.windows, (std::vector<std::string>{"Explorer", "Inspector"}));
  EXPECT_EQ(upper.selected, 0);
  EXPECT_EQ(layout.node(layout.FindWindow("Editor")).windows.size(), 1u);

  // Every window moved everywhere, one after the other: the tree always holds together and the
  // workspace stays.
  layout = Default();
  const char* windows[] = {"Options",    "Explorer", "Editor",  "Inspector",
                           "Properties", "Console",  "Profiler"};
  int moves = 0;
  for (int round = 0; round < 3; ++round) {
    for (const char* w : windows) {
      for (float x = 5; x < 1280; x += 97) {
        for (float y = 5; y < 633; y += 71) {
          if (layout.MoveWindow(w, layout.DropAt(w, x, y))) ++moves;
          ASSERT_TRUE(layout.Valid()) << w << " " << x << "," << y;
        }
      }
    }
  }
  EXPECT_GT(moves, 100);
  for (const char* w : windows) EXPECT_GE(layout.FindWindow(w), 0) << w;
  // Refused moves change nothing.
  const auto panes = Panes(layout);
  EXPECT_FALSE(layout.MoveWindow("Nobody", layout.DropAt("Options", 96, 300)));
  EXPECT_FALSE(layout.MoveWindow("Options", DockDrop{}));
  DockDrop over_workspace;
  over_workspace.kind = DockDrop::Kind::TAB;
  over_workspace.leaf = layout.central();
  EXPECT_FALSE(layout.MoveWindow("Options", over_workspace));
  EXPECT_EQ(Panes(layout), panes);
}

}  // namespace
}  // namespace kinevo::studio
