#include "studio/ux/label_overlay.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>
#include <optional>

#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

TEST(LabelTextPosition, CentredOnThePointInsideTheClipVolume) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ImVec2 display(1000, 800);
  struct Case {
    float width, x, y, z;
    std::optional<ImVec2> at;
  };
  const Case cases[] = {
      {40, 0, 0, 0, ImVec2(480, 400)},
      {39.2f, 0, 0, 0, ImVec2(480, 400)},  // half of the rounded-up width
      {41, 0, 0, 0, ImVec2(479.5f, 400)},
      {0, 1, 1, 1, ImVec2(1000, 0)},
      {0, -1, -1, -1, ImVec2(0, 800)},
      {0, 1.01f, 0, 0, std::nullopt},
      {0, 0, -1.01f, 0, std::nullopt},
      {0, 0, 0, -1.5f, std::nullopt},
      {0, nan, 0, 0, std::nullopt},
      {0, 0, 0, nan, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ImVec2> at = LabelTextPosition(c.width, c.x, c.y, c.z, display);
    ASSERT_EQ(at.has_value(), c.at.has_value()) << c.x << " " << c.y << " " << c.z;
    if (at) {
      EXPECT_FLOAT_EQ(at->x, c.at->x) << c.width;
      EXPECT_FLOAT_EQ(at->y, c.at->y) << c.width;
    }
  }
}

// The text of the "labels" window's child, as (position, colour) of its glyph runs: each label
// adds a black shadow and a white text.
struct Drawn {
  int windows = 0;
  std::vector<std::pair<ImVec2, ImU32>> texts;
};

Drawn LabelsOfLastFrame() {
  Drawn drawn;
  ImGuiWindow* window = ImGui::FindWindowByName("labels");
  if (!window || window->LastFrameActive != ImGui::GetFrameCount()) return drawn;
  drawn.windows = 1;
  for (ImGuiWindow* child : window->DC.ChildWindows) {
    const ImDrawList* list = child->DrawList;
    // Each glyph is a quad; the first vertex of a run of one colour marks the run.
    ImU32 colour = 0;
    for (const ImDrawVert& v : list->VtxBuffer) {
      if (v.col != colour) {
        drawn.texts.emplace_back(v.pos, v.col);
        colour = v.col;
      }
    }
  }
  return drawn;
}

TEST(DrawLabelOverlay, DrawsShadowThenTextIntoOneWindow) {
  HeadlessImGui ui;
  ImGui::GetIO().DisplaySize = ImVec2(1000, 800);
  RunFrame(ui, [] {
    DrawLabelOverlay("A", 0, 0, 0);
    DrawLabelOverlay("B", 0.5f, 0.5f, 0.5f);
    DrawLabelOverlay("skipped", 1.01f, 0, 0);
    DrawLabelOverlay("behind", 0, 0, -1.5f);
  });
  RunFrame(ui, [] {
    DrawLabelOverlay("A", 0, 0, 0);
    DrawLabelOverlay("B", 0.5f, 0.5f, 0.5f);
    DrawLabelOverlay("skipped", 1.01f, 0, 0);
  });
  ui.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/label_overlay.png");
  const Drawn drawn = LabelsOfLastFrame();
  ASSERT_EQ(drawn.windows, 1);
  ASSERT_EQ(drawn.texts.size(), 4u);  // two labels, each shadow and text
  EXPECT_EQ(drawn.texts[0].second, IM_COL32(0, 0, 0, 255));
  EXPECT_EQ(drawn.texts[1].second, IM_COL32(255, 255, 255, 255));
  EXPECT_EQ(drawn.texts[2].second, IM_COL32(0, 0, 0, 255));
  EXPECT_EQ(drawn.texts[3].second, IM_COL32(255, 255, 255, 255));
  // The shadow lies 2 pixels right of and below the text.
  EXPECT_FLOAT_EQ(drawn.texts[0].first.x - drawn.texts[1].first.x, 2);
  EXPECT_FLOAT_EQ(drawn.texts[0].first.y - drawn.texts[1].first.y, 2);
  // The second label sits three quarters across and a quarter of the height from the top.
  EXPECT_NEAR(drawn.texts[3].first.y - drawn.texts[1].first.y, -200, 1);
  EXPECT_GT(drawn.texts[3].first.x - drawn.texts[1].first.x, 240);
}

TEST(DrawLabelOverlay, TheOverlayCoversTheWholeDisplay) {
  // Labels at the display's edges are inside the overlay's clip rectangle, whatever the frame
  // drew before.
  HeadlessImGui ui;
  ImGui::GetIO().DisplaySize = ImVec2(1000, 800);
  for (int i = 0; i < 3; ++i) {
    RunFrame(ui, [] {
      ImGui::Begin("Other");
      ImGui::End();
      DrawLabelOverlay("corner", -1, 1, 0);
    });
  }
  ImGuiWindow* window = ImGui::FindWindowByName("labels");
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->DC.ChildWindows.Size, 1);
  const ImRect clip = window->DC.ChildWindows[0]->ClipRect;
  EXPECT_EQ(clip.Min.x, 0);
  EXPECT_EQ(clip.Min.y, 0);
  EXPECT_EQ(clip.Max.x, 1000);
  EXPECT_EQ(clip.Max.y, 800);
}

TEST(DrawLabelOverlay, NullTextBeginsTheWindowAndDrawsNothing) {
  HeadlessImGui ui;
  RunFrame(ui, [] { DrawLabelOverlay(nullptr, 0, 0, 0); });
  RunFrame(ui, [] { DrawLabelOverlay(nullptr, 0, 0, 0); });
  const Drawn drawn = LabelsOfLastFrame();
  EXPECT_EQ(drawn.windows, 1);
  EXPECT_TRUE(drawn.texts.empty());
}

TEST(DrawLabelOverlay, OutsideAFrameItDoesNothing) {
  DrawLabelOverlay("x", 0, 0, 0);  // no context
  HeadlessImGui ui;
  DrawLabelOverlay("x", 0, 0, 0);  // no frame
  EXPECT_EQ(ImGui::FindWindowByName("labels"), nullptr);
}

}  // namespace
}  // namespace kinevo::studio
