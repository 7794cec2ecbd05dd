/*
 * Tests the number stepping behind the panel fields, then the widgets themselves in headless ImGui
 * frames. The step tests are plain tables of input and expected output. The widget tests share a
 * fixture that draws a body in a window of fixed place and size, finds items by their ID and
 * clicks them. A body usually records item rectangles or state in captured variables, so it must
 * be drawn once before a test can use them for a click.
 */
#include "studio/ux/panel_widgets.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "studio/ux/assets.h"
#include "studio/ux/studio_fonts.h"
#include "tests/studio/ux/stack_sizes.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;
using kinevo::testing::StackSizes;

TEST(StepPreferred, SeriesExamples) {
  struct Case {
    double value;
    int direction;
    double threshold;
    double expected;
  };
  // A value on the series moves to its neighbour, and one between two entries moves to the nearer
  // end in the given direction: 9 goes up to 10 and down to 8. With a threshold, stepping below it
  // gives 0 and stepping up from 0 gives the threshold. Without one, 0 has no neighbour and stays,
  // as negative values do.
  const Case cases[] = {
      {0.002, 1, 0, 0.0025},
      {0.002, -1, 0, 0.0016},
      {0.001, -1, 0, 0.0008},
      {0.0008, 1, 0, 0.001},
      {1, 1, 0, 1.3},
      {8, 1, 0, 10},
      {10, -1, 0, 8},
      {9, 1, 0, 10},
      {9, -1, 0, 8},
      {1e-10, -1, 1e-10, 0},
      {0, 1, 1e-10, 1e-10},
      {0, 1, 0, 0},
      {0, -1, 0, 0},
      {-3, 1, 0, -3},
      {-3, -1, 0, -3},
      {5e-11, 1, 1e-10, 1e-10},
      {2e-10, -1, 1e-10, 1.6e-10},
  };
  for (const Case& c : cases) {
    // The tolerance is relative to the expected value, so where 0 is expected the result must be
    // exactly 0.
    EXPECT_NEAR(StepPreferred(c.value, c.direction, c.threshold), c.expected,
                std::fabs(c.expected) * 1e-12)
        << c.value << (c.direction > 0 ? " up" : " down");
  }
}

TEST(StepPreferredInt, StepsUntilTheIntegerChanges) {
  struct Case {
    int value, direction;
    std::optional<double> threshold;
    int expected;
  };
  // One step of the series may not change the integer: 1 goes to 1.3, which is still 1, so
  // stepping goes on until 2. A threshold of 8 makes 8 step down to 0, and 0 step up to 8.
  // Direction 0 changes nothing. Near the top of the int range the next entry would be 2.5e9, so
  // the result stops at 2147483647.
  const Case cases[] = {
      {8, 1, {}, 10},
      {8, -1, {}, 6},
      {4096, -1, {}, 4000},
      {4096, 1, {}, 5000},
      {1, 1, {}, 2},
      {2, 1, {}, 3},
      {1, -1, {}, 0},
      {7, 0, {}, 7},
      {0, 1, 8.0, 8},
      {0, 1, {}, 0},
      {8, -1, 8.0, 0},
      {5, -1, 6.0, 0},
      {2147483000, 1, {}, 2147483647},
  };
  for (const Case& c : cases) {
    DoubleFieldLimits limits;
    limits.zero_threshold = c.threshold;
    EXPECT_EQ(StepPreferredInt(limits, c.value, c.direction), c.expected)
        << c.value << " direction " << c.direction;
  }
}

class Widgets : public ::testing::Test {
 protected:
  // ui_ is constructed before SetUp runs, so its ImGui context exists when the fonts are loaded.
  void SetUp() override {
    LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
  }
  // Draws `body` in a fixed window and returns the stacks before and after it.
  std::pair<StackSizes, StackSizes> Draw(const std::function<void()>& body) {
    std::pair<StackSizes, StackSizes> sizes;
    RunFrame(ui_, [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 360));
      ImGui::Begin("Panel");
      // Both captures lie between Begin and End, so the window's own stack entries don't count and
      // a difference comes from the body.
      sizes.first = StackSizes::Capture();
      body();
      sizes.second = StackSizes::Capture();
      ImGui::End();
    });
    return sizes;
  }
  // The screen position at which item `id` (in window "Panel") is hovered, searched along the
  // row at height y.
  ImVec2 Find(const std::function<void()>& body, const char* path, float y) {
    ImGuiID id = 0;
    auto draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 360));
      ImGui::Begin("Panel");
      id = ImGui::GetCurrentWindow()->ID;
      body();
      ImGui::End();
    };
    // One frame must run first, because the window's ID is known only after Begin.
    RunFrame(ui_, draw);
    std::string p = path;
    ImGuiID target = id;
    size_t start = 0;
    // Repeats how ImGui nests IDs: each part of the path is hashed with the previous hash as seed,
    // starting from the window's ID. "Timestep/+" hashes "Timestep" first and then "+" with that
    // result. A label that itself contains a slash can't be used here.
    while (true) {
      size_t slash = p.find('/', start);
      target = ImHashStr(p.substr(start, slash - start).c_str(), 0, target);
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    auto pos = kinevo::testing::FindHover(ui_, draw, target, ImVec2(0, y), ImVec2(420, y), 1);
    // EXPECT is used because ASSERT can't return from a function with a result. The fallback
    // position lies outside the window.
    EXPECT_TRUE(pos.has_value()) << path;
    return pos.value_or(ImVec2(-1, -1));
  }
  // The window has the same position and size as in Draw and Find, so coordinates taken there are
  // valid here.
  void Click(const std::function<void()>& body, ImVec2 pos) {
    auto draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 360));
      ImGui::Begin("Panel");
      body();
      ImGui::End();
    };
    kinevo::testing::Click(ui_, draw, pos);
  }
  HeadlessImGui ui_;
};

TEST_F(Widgets, EachWidgetLeavesTheStacksBalanced) {
  bool flag = true;
  unsigned char byte_flag = 0;
  double value = 0.002, slider = 0.5;
  DoubleFieldLimits limits;
  limits.minimum = 0.0;
  auto sizes = Draw([&] {
    if (SectionHeader("Section##one", ImGuiTreeNodeFlags_DefaultOpen, 0.55f)) ImGui::TreePop();
    if (SectionHeader("Simulation",
                      ImGuiTreeNodeFlags_Framed | ImGuiTreeNodeFlags_DefaultOpen |
                          ImGuiTreeNodeFlags_SpanAvailWidth,
                      0.65f)) {
      ImGui::TreePop();
    }
    ToggleButton("Shadow", flag);
    ToggleButton("Wireframe", byte_flag, ImVec2(180, 0));
    InputDoubleStepped("Timestep", &value, limits);
    SliderWithReset("Scale with a long label", &slider, 0, 1, 0.5);
    ImGui::Text("row");
    SmallButtonRightAligned("help", "?", "Help");
  });
  EXPECT_EQ(sizes.first, sizes.second);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/panel_widgets.png");
  RunFrame(ui_, nullptr);  // a second frame finds nothing left open
}

TEST_F(Widgets, AnOpenSectionLeavesOneTreeLevelForTheCaller) {
  bool open = false;
  auto sizes = Draw([&] {
    open = SectionHeader("Open", ImGuiTreeNodeFlags_DefaultOpen, 0.55f);
    if (open) {
      // Captured while the section is still open. The caller must call TreePop when SectionHeader
      // returns true, and not otherwise.
      StackSizes inside = StackSizes::Capture();
      ImGui::TreePop();
      EXPECT_EQ(inside.tree, StackSizes::Capture().tree + 1);
    }
  });
  EXPECT_TRUE(open);
  EXPECT_EQ(sizes.first, sizes.second);
}

TEST_F(Widgets, ASectionInACollapsedWindowReturnsFalseAndPushesNothing) {
  for (int frame = 0; frame < 3; frame++) {  // a new window lays itself out in its first frame
    RunFrame(ui_, [&] {
      // The request applies to the next Begin only, so it is repeated in each frame.
      ImGui::SetNextWindowCollapsed(true);
      bool visible = ImGui::Begin("Collapsed");
      StackSizes before = StackSizes::Capture();
      bool open = SectionHeader("Hidden", ImGuiTreeNodeFlags_DefaultOpen, 0.55f);
      if (frame == 2) {
        EXPECT_FALSE(visible);
        EXPECT_FALSE(open);
        EXPECT_EQ(before, StackSizes::Capture());
      }
      if (open) ImGui::TreePop();
      // ImGui needs End after Begin even when Begin returned false.
      ImGui::End();
    });
  }
}

TEST_F(Widgets, ToggleButtonsFlipTheirFlag) {
  bool flag = false;
  unsigned char byte_flag = 1;
  int pressed = 0;
  ImRect bool_rect, byte_rect;
  auto body = [&] {
    if (ToggleButton("Bool", flag, ImVec2(150, 0))) pressed++;
    // The rectangle is that of the last item submitted, so it must be read before the next button
    // is drawn.
    bool_rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (ToggleButton("Byte", byte_flag, ImVec2(150, 0))) pressed++;
    byte_rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  Draw(body);
  Click(body, bool_rect.GetCenter());
  EXPECT_TRUE(flag);
  // The count covers every frame so far, so the button reported the click in just one of them.
  EXPECT_EQ(pressed, 1);
  Click(body, byte_rect.GetCenter());
  EXPECT_EQ(byte_flag, 0);
  EXPECT_EQ(pressed, 2);
  Click(body, bool_rect.GetCenter());
  EXPECT_FALSE(flag);
}

TEST_F(Widgets, SteppedFieldButtonsStepAndClamp) {
  double value = 0.002;
  DoubleFieldLimits limits;
  limits.minimum = 0.0015;
  limits.maximum = 0.004;
  limits.format = "%.4f";
  float row = 0;
  auto body = [&] {
    // The middle of the field's row, the height at which Find looks for the buttons. It is valid
    // after the first Draw.
    row = ImGui::GetCursorScreenPos().y + ImGui::GetFrameHeight() / 2;
    InputDoubleStepped("Timestep", &value, limits);
  };
  Draw(body);
  ImVec2 plus = Find(body, "Timestep/+", row);
  ImVec2 minus = Find(body, "Timestep/-", row);
  Click(body, plus);
  EXPECT_DOUBLE_EQ(value, 0.0025);
  Click(body, minus);
  EXPECT_NEAR(value, 0.002, 1e-15);
  Click(body, minus);
  EXPECT_NEAR(value, 0.0016, 1e-15);
  // From 0.0016 the next entry down would lie near 0.0013, below the minimum, so the value stops
  // at 0.0015.
  Click(body, minus);
  EXPECT_DOUBLE_EQ(value, 0.0015) << "never below the minimum";
  value = 0.004;
  // The next entry above 0.004 is 0.005, which the maximum cuts back.
  Click(body, plus);
  EXPECT_DOUBLE_EQ(value, 0.004) << "stays at the maximum";
  value = 0.01;  // set from outside: clamped on the next frame
  Draw(body);
  EXPECT_DOUBLE_EQ(value, 0.004);
}

TEST_F(Widgets, SliderResetButton) {
  double value = 0.5;
  ImRect reset_rect;
  bool disabled = false;
  auto body = [&] {
    SliderWithReset("Scale", &value, 0, 1, 0.5);
    // The reset button is the last item SliderWithReset submits, so the rectangle and the flags
    // below are the button's, not the slider's.
    reset_rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    disabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) != 0;
  };
  Draw(body);
  EXPECT_TRUE(disabled) << "the value equals the reset value";
  value = 2.5;  // outside [lo, hi]: shown at the end, kept until the slider moves
  Draw(body);
  EXPECT_FALSE(disabled);
  EXPECT_EQ(value, 2.5);
  Click(body, reset_rect.GetCenter());
  EXPECT_EQ(value, 0.5);
}

TEST_F(Widgets, SmallButtonRightAlignedSitsAtTheRightEdge) {
  ImRect rect;
  float right = 0;
  int pressed = 0;
  auto body = [&] {
    ImGui::Text("Row");
    if (SmallButtonRightAligned("a", "x", "Close")) pressed++;
    rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    // The right end of the content region in screen coordinates: window position, cursor offset
    // and the width still available from there.
    right = ImGui::GetWindowPos().x + ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  };
  Draw(body);
  // The button is as wide as a frame is high, so its left edge lies that far from the right edge.
  EXPECT_NEAR(rect.Min.x, right - ImGui::GetFrameHeight(), 1.0f);
  Click(body, rect.GetCenter());
  EXPECT_EQ(pressed, 1);
}

TEST_F(Widgets, SelectionComboWidthIsCachedForTheProcess) {
  float first = 0, later = 0;
  Draw([&] { first = SelectionComboWidth(); });
  EXPECT_GT(first, 16.0f);
  Draw([&] {
    // A width measured with this larger font would differ, so equality shows that the first result
    // is reused.
    ImGui::PushFont(nullptr, 40.0f);
    later = SelectionComboWidth();
    ImGui::PopFont();
  });
  EXPECT_EQ(later, first);
}

}  // namespace
}  // namespace kinevo::studio
