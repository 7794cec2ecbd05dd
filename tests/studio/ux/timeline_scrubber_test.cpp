/*
 * Checks the scrubber's duration text and its mapping from mouse position to history index as
 * plain functions, then drives the widget through headless ImGui frames. Index 0 is the right end
 * of the spine and negative indices go back to the left, down to 1 minus the history size. Mouse
 * events are only queued, so the drag tests run a frame after them before reading the timeline
 * state that the widget wrote.
 */
#include "studio/ux/timeline_scrubber.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

// The unit follows the size of the value and the decimals shrink as it grows: 1.50s, 12.3s, 123s.
// Under one microsecond the unit stays, giving 0.50, and a negative duration prints like zero.
TEST(FormatDuration, Table) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.00s"},
      {-1, "0.00s"},
      {0.0000123, "12.3\xc2\xb5s"},
      {0.0000005, "0.50\xc2\xb5s"},
      {0.000250, "250\xc2\xb5s"},
      {0.25, "250ms"},
      {0.0123, "12.3ms"},
      {0.001, "1.00ms"},
      {1.5, "1.50s"},
      {123, "123s"},
      {12.34, "12.3s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(ScrubIndexAt, ElevenStatesOnA400PixelSpine) {
  const float x0 = 50, w = 400;
  EXPECT_EQ(ScrubIndexAt(x0 + w / 2, x0, w, 11), -5) << "middle";
  EXPECT_EQ(ScrubIndexAt(x0, x0, w, 11), -10) << "left end";
  EXPECT_EQ(ScrubIndexAt(x0 + 12, x0, w, 11), -10) << "within the knob at the left";
  EXPECT_EQ(ScrubIndexAt(x0 + w, x0, w, 11), 0) << "right end";
  EXPECT_EQ(ScrubIndexAt(x0 + w + 100, x0, w, 11), 0) << "past the right end";
  EXPECT_EQ(ScrubIndexAt(x0 - 100, x0, w, 11), -10) << "past the left end";
  // The expected indices fit a knob centre that travels 388 of the 400 pixels, starting 6 in. Here
  // 0.3 of the travel times 10 steps is 3, and -10 + 3 = -7.
  EXPECT_EQ(ScrubIndexAt(x0 + 6 + 0.3f * 388, x0, w, 11), -7);
}

class TimelineScrubberDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    tl_.history_size = 11;
    tl_.sim_head_time = 0.02;
    draw_ = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 100));
      ImGui::Begin("Timeline");
      origin_ = ImGui::GetCursorScreenPos();
      timeline_scrubber_gui(nullptr, nullptr, &sc_, &tl_);
      ImGui::End();
    };
    // One frame has to run before any press, because it fills in origin_, from which the mouse
    // positions are computed.
    kinevo::testing::RunFrame(ui_, draw_);
  }
  // Presses on the spine near its left end.
  void PressAtTheLeftEnd() {
    const float spine_x = origin_.x + tl_.left_label_width + ImGui::GetStyle().ItemSpacing.x;
    ImGuiIO& io = ImGui::GetIO();
    // Three pixels in is still within half a knob of the end, so the position clamps to the oldest
    // state, -10.
    io.AddMousePosEvent(spine_x + 3, origin_.y + 10);
    kinevo::testing::RunFrame(ui_, draw_);
    io.AddMouseButtonEvent(0, true);
    kinevo::testing::RunFrame(ui_, draw_);
  }

  kinevo::testing::HeadlessImGui ui_;
  StepControl sc_{[] { return int64_t{1}; }};
  TimelineState tl_;
  ImVec2 origin_;
  kinevo::testing::DrawFn draw_;
};

TEST_F(TimelineScrubberDrag, PausesAndMovesTheIndex) {
  const float left = tl_.left_label_width;
  PressAtTheLeftEnd();
  EXPECT_EQ(tl_.history_index, -10);
  EXPECT_TRUE(tl_.dragging);
  EXPECT_EQ(sc_.GetPauseState(), StepControl::PauseState::NORMAL_PAUSED);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/timeline_scrubber_drag.png");
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(590, origin_.y + 10);
  kinevo::testing::RunFrame(ui_, draw_);
  EXPECT_EQ(tl_.history_index, 0);
  io.AddMouseButtonEvent(0, false);
  kinevo::testing::RunFrame(ui_, draw_);
  kinevo::testing::RunFrame(ui_, draw_);
  EXPECT_FALSE(tl_.dragging);
  EXPECT_GE(tl_.left_label_width, left) << "the label column only grows";
}

TEST_F(TimelineScrubberDrag, ALastMoveArrivingWithTheReleaseSetsTheIndex) {
  // A slow frame gets the drag's last move and the release together: the knob ends where the
  // button was released.
  PressAtTheLeftEnd();
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(300, origin_.y + 10);
  kinevo::testing::RunFrame(ui_, draw_);
  const int32_t middle = tl_.history_index;
  // Only a strict in-between index is required, since the exact one depends on the label column's
  // width. It also shows that the 0 expected below must come from the later move.
  EXPECT_GT(middle, -10);
  EXPECT_LT(middle, 0);
  io.AddMousePosEvent(590, origin_.y + 10);
  io.AddMouseButtonEvent(0, false);
  kinevo::testing::RunFrame(ui_, draw_);
  // If ImGui had spread the two events over separate frames, the button would still be down here
  // and the index check below would not cover the combined case.
  ASSERT_FALSE(io.MouseDown[0]) << "the move and the release came in one frame";
  EXPECT_EQ(tl_.history_index, 0);
  kinevo::testing::RunFrame(ui_, draw_);
  EXPECT_FALSE(tl_.dragging) << "the drag ended with the release";
  EXPECT_EQ(tl_.history_index, 0);
}

TEST(TimelineScrubber, OneStateIgnoresTheMouse) {
  kinevo::testing::HeadlessImGui ui;
  StepControl sc([] { return int64_t{1}; });
  TimelineState tl;
  // With a single state 0 is the only index, so a click must neither start a drag nor pause.
  tl.history_size = 1;
  kinevo::testing::DrawFn draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 100));
    ImGui::Begin("Timeline");
    timeline_scrubber_gui(nullptr, nullptr, &sc, &tl);
    ImGui::End();
  };
  kinevo::testing::Click(ui, draw, ImVec2(200, 25));
  EXPECT_EQ(tl.history_index, 0);
  EXPECT_FALSE(tl.dragging);
  EXPECT_EQ(sc.GetPauseState(), StepControl::PauseState::UNPAUSED);
}

}  // namespace
}  // namespace kinevo::studio
