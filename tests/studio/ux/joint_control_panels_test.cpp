/*
 * Checks the slider rows that JointRows and ControlRows derive from a model and the view options,
 * then the two panels drawn from the same data. The row tests edit the model arrays or group
 * switches in place and ask for the rows again, so later expectations in a test build on earlier
 * edits. The last test runs whole ImGui frames: one to draw and record a position, then a click at
 * that position.
 */
#include "studio/ux/joint_control_panels.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "tests/studio/ux/sample_model.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::SampleModel;

// Keeps the row order, so comparing the result with a list checks which rows exist and how they
// are sorted.
std::vector<std::string> Labels(const std::vector<SliderRow>& rows) {
  std::vector<std::string> labels;
  for (const SliderRow& row : rows) labels.push_back(row.label);
  return labels;
}

TEST(JointRows, SlideAndHingeJointsOfShownGroups) {
  SampleModel s;
  ASSERT_TRUE(s.m);
  // swing: unlimited hinge; elbow: limited hinge; rail: limited slide; float: free (no row).
  std::vector<SliderRow> rows = JointRows(s.m.get(), &s.vopt);
  ASSERT_EQ(Labels(rows), (std::vector<std::string>{"swing", "elbow", "rail"}));
  EXPECT_EQ(rows[0].lo, -3.1416);
  EXPECT_EQ(rows[0].hi, 3.1416);
  EXPECT_EQ(rows[1].lo, -2);
  EXPECT_EQ(rows[1].hi, 2);
  EXPECT_EQ(rows[2].lo, -0.5);
  for (const SliderRow& row : rows) EXPECT_EQ(row.reset, s.m->qpos0[row.index]) << row.label;
  EXPECT_EQ(rows[2].index, s.m->jnt_qposadr[2]);

  // An unlimited slide gets (-1, 1); a joint in a hidden group (groups clamp to 0..5) gets none.
  s.m->jnt_limited[2] = 0;
  // Group 9 is clamped to 5, so hiding group 5 drops "swing" and moves "rail" from rows[2] to
  // rows[1].
  s.m->jnt_group[0] = 9;
  s.vopt.jointgroup[5] = 0;
  rows = JointRows(s.m.get(), &s.vopt);
  ASSERT_EQ(Labels(rows), (std::vector<std::string>{"elbow", "rail"}));
  EXPECT_EQ(rows[1].lo, -1);
  EXPECT_EQ(rows[1].hi, 1);
  s.vopt.jointgroup[5] = 1;
  // Showing group 5 again brings "swing" back, which proves that its group 9 was read as slot 5.
  EXPECT_EQ(JointRows(s.m.get(), &s.vopt).size(), 3u);
}

TEST(JointRows, UnnamedJointsAreNumbered) {
  // Only sizes are given, so the joints have no names and the labels must come from their numbers.
  kvModel sizes{};
  sizes.nq = 2;
  sizes.nv = 2;
  sizes.njnt = 2;
  sizes.nbody = 3;
  char error[256] = "";
  kinevo::ModelPtr m(kv_makeModel(&sizes, error, sizeof(error)));
  ASSERT_NE(m, nullptr) << error;
  kvvOption vopt;
  kvv_defaultOption(&vopt);
  EXPECT_EQ(Labels(JointRows(m.get(), &vopt)), (std::vector<std::string>{"joint 0", "joint 1"}));
}

TEST(ControlLabel, Table) {
  const std::string long_name(150, 'n');
  struct Case {
    const char* name;
    const char* input;
    int count, j, control;
    std::string label;
  };
  // With several controls the label gets a suffix: the input's name if there is one, else j. With
  // one control the input name is ignored. Without an actuator name the label uses the control's
  // number in the model, not j: j = 1 and control = 7 give "control 7".
  const Case cases[] = {
      {"motor", nullptr, 2, 0, 4, "motor/0"},
      {"motor", nullptr, 2, 1, 5, "motor/1"},
      {"motor", "left", 2, 0, 4, "motor/left"},
      {"motor", "ignored", 1, 0, 4, "motor"},
      {nullptr, nullptr, 2, 1, 7, "control 7"},
      {nullptr, nullptr, 1, 0, 3, "control 3"},
      {long_name.c_str(), nullptr, 1, 0, 0, long_name.substr(0, kSliderLabelBytes - 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ControlLabel(c.name, c.input, c.count, c.j, c.control), c.label) << c.label;
  }
}

TEST(ControlRows, RangesResetsAndFilters) {
  SampleModel s;
  ASSERT_TRUE(s.m);
  std::vector<SliderRow> rows = ControlRows(s.m.get(), &s.vopt);
  ASSERT_EQ(Labels(rows), (std::vector<std::string>{"swing_motor", "rail_servo", "elbow_filter"}));
  EXPECT_EQ(rows[0].lo, -2);
  EXPECT_EQ(rows[0].hi, 2);
  EXPECT_EQ(rows[0].reset, 0);

  // An empty range slides over (-1, 1) and resets to 0; (0.5, 2) resets to 0.5.
  s.m->actuator_ctrlrange[0] = s.m->actuator_ctrlrange[1] = 0;
  // Entries 2 and 3 are the ends of actuator 1's range. 0 lies below 0.5, so the reset value moves
  // to the nearest end.
  s.m->actuator_ctrlrange[2] = 0.5;
  s.m->actuator_ctrlrange[3] = 2;
  rows = ControlRows(s.m.get(), &s.vopt);
  EXPECT_EQ(rows[0].lo, -1);
  EXPECT_EQ(rows[0].hi, 1);
  EXPECT_EQ(rows[0].reset, 0);
  EXPECT_EQ(rows[1].reset, 0.5);

  // A hidden group, and a group disabled in the model, drop their actuators.
  s.m->actuator_group[0] = 4;
  s.m->actuator_group[1] = 2;
  // The mask has one bit per group: 1 << 2 disables group 2, which now holds actuator 1. Actuator
  // 0 goes because group 4 is not shown.
  s.m->opt.disableactuator = 1 << 2;
  EXPECT_EQ(Labels(ControlRows(s.m.get(), &s.vopt)), (std::vector<std::string>{"elbow_filter"}));
}

TEST(ControlRows, ActuatorsWithSeveralControls) {
  kvModel sizes{};
  sizes.nu = 4;
  sizes.nactuator = 3;
  char error[256] = "";
  kinevo::ModelPtr m(kv_makeModel(&sizes, error, sizeof(error)));
  ASSERT_NE(m, nullptr) << error;
  // Actuator 0 drives controls 0 and 1, actuator 1 none, actuator 2 controls 2 and 3.
  const int adr[] = {0, -1, 2}, num[] = {2, 0, 2};
  // Ranges are stored per actuator, as pairs at 2 * i and 2 * i + 1, while the rows are per
  // control.
  for (int i = 0; i < 3; ++i) {
    m->actuator_ctrladr[i] = adr[i];
    m->actuator_ctrlnum[i] = num[i];
    m->actuator_ctrlrange[2 * i] = -3;
    m->actuator_ctrlrange[2 * i + 1] = 3;
  }
  kvvOption vopt;
  kvv_defaultOption(&vopt);
  std::vector<SliderRow> rows = ControlRows(m.get(), &vopt);
  ASSERT_EQ(Labels(rows),
            (std::vector<std::string>{"control 0", "control 1", "control 2", "control 3"}));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(rows[c].index, c);
    EXPECT_EQ(rows[c].hi, 3);  // every control shares its actuator's range
  }
  // Controls past the model's are left out rather than read.
  m->actuator_ctrlnum[2] = 5;
  // Five controls from address 2 would be 2 to 6, but nu is 4, so actuator 2 still adds just
  // controls 2 and 3.
  EXPECT_EQ(ControlRows(m.get(), &vopt).size(), 4u);
}

TEST(JointControlPanels, DrawAndClearAll) {
  SampleModel s;
  ASSERT_TRUE(s.m);
  HeadlessImGui ui;
  for (int i = 0; i < s.m->nu; ++i) s.d->ctrl[i] = 0.25;
  s.m->actuator_group[2] = 5;  // hidden: no slider, but cleared all the same
  ImVec2 clear_all;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 400));
    ImGui::Begin("Panels");
    joints_gui(s.m.get(), s.d.get(), &s.vopt);
    ImGui::Separator();
    // Taken right before controls_gui draws, so this is the top left corner of its first item, the
    // button clicked below.
    clear_all = ImGui::GetCursorScreenPos();
    controls_gui(s.m.get(), s.d.get(), &s.vopt);
    ImGui::End();
  };
  // This frame has to come before the click, because it fills clear_all.
  kinevo::testing::RunFrame(ui, draw);
  ui.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/joint_control_panels.png");
  // Drawing alone must leave the control values as they are.
  EXPECT_EQ(s.d->ctrl[2], 0.25);
  kinevo::testing::Click(ui, draw, ImVec2(clear_all.x + 10, clear_all.y + 8));
  for (int i = 0; i < s.m->nu; ++i) EXPECT_EQ(s.d->ctrl[i], 0) << i;
}

}  // namespace
}  // namespace kinevo::studio
