/*
 * Tests the rules behind the physics panel, then the panel itself by clicking through it on a
 * sample model. The first three tests call the clamping, viscous posing and column functions
 * directly. The fixture loads a model, keeps a draw callback that shows the panel, and finds items
 * by rebuilding their ImGui IDs from scope names and labels. Edits land in the model's options, or
 * in the spec's options when a spec is set, from which the model is then overwritten.
 */
#include "studio/ux/physics_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <kinevo/kv_owners.h>

#include <cmath>
#include <memory>
#include <string>

#include "studio/ux/assets.h"
#include "studio/ux/panel_layout.h"
#include "studio/ux/panel_widgets.h"
#include "studio/ux/studio_fonts.h"
#include "tests/studio/ux/panel_probe.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

// These bytes are part of the toggle labels and so of the hashed item IDs. They must match the
// panel's labels exactly, or ClickItem finds nothing.
constexpr const char* kOn = "\xef\x81\x9d";
constexpr const char* kOff = "\xef\x87\x9b";

TEST(PhysicsClamps, IntegerFields) {
  struct Case {
    IntOptionLimits limits;
    int value, clamped;
  };
  // Values outside a range move to its nearest end, and values on an end stay. The two SDF limits
  // start at 1 instead of 0, so 0 becomes 1 there.
  const Case cases[] = {
      {kIterationLimits, 5000, 1000},        {kIterationLimits, -3, 0},
      {kIterationLimits, 1000, 1000},        {kLineSearchIterationLimits, 101, 100},
      {kNoslipIterationLimits, -1, 0},       {kCcdIterationLimits, 1001, 1000},
      {kSdfIterationLimits, 0, 1},           {kSdfIterationLimits, 21, 20},
      {kSdfInitPointLimits, 0, 1},           {kSdfInitPointLimits, 100, 100},
      {kSdfInitPointLimits, INT32_MAX, 100},
  };
  for (const Case& c : cases) EXPECT_EQ(ClampIntOption(c.value, c.limits), c.clamped) << c.value;
}

TEST(ViscousPosing, Modes) {
  kvOption o = {};
  o.viscosity = 2.5;
  o.disableflags = kvDSBL_CONTACT;
  EXPECT_FALSE(ViscousPosing(o));
  // Turning the mode on adds 10 to the viscosity and sets the spring and gravity flags beside the
  // contact flag already present.
  SetViscousPosing(o, true);
  EXPECT_TRUE(ViscousPosing(o));
  EXPECT_EQ(o.disableflags, kvDSBL_CONTACT | kvDSBL_SPRING | kvDSBL_GRAVITY);
  // Off and on again returns to 2.5 + 10, so repeated switching doesn't pile up viscosity.
  SetViscousPosing(o, false);
  SetViscousPosing(o, true);
  EXPECT_EQ(o.viscosity, 12.5);
  // Off takes the added viscosity away, not below 0, and leaves other flags.
  o.viscosity = 4;
  // 4 - 10 would be negative, so the viscosity stops at 0.
  SetViscousPosing(o, false);
  EXPECT_EQ(o.viscosity, 0);
  EXPECT_EQ(o.disableflags, kvDSBL_CONTACT);
  // One flag alone, or too little viscosity, is not the mode.
  o.viscosity = 20;
  o.disableflags = kvDSBL_GRAVITY;
  EXPECT_FALSE(ViscousPosing(o));
  // Both flags are set now, so the viscosity decides: 9.99 is too little, and 10 itself is enough.
  o.disableflags = kViscousPosingFlags;
  o.viscosity = 9.99;
  EXPECT_FALSE(ViscousPosing(o));
  o.viscosity = 10;
  EXPECT_TRUE(ViscousPosing(o));
}

TEST(ToggleColumnCount, Limits) {
  HeadlessImGui ui;
  // The font size is read inside a frame, where ImGui has a current font.
  ui.NewFrame();
  const ImGuiStyle& style = ImGui::GetStyle();
  const float indent = ImGui::GetFontSize() + 2 * style.FramePadding.x;
  struct Case {
    float width, min_width;
    int max_columns, columns;
  };
  // The indent is taken off the width, and the rest is divided by the minimum width and rounded
  // down: 450 / 150 gives 3, 449 / 150 gives 2. The result stays between 1 and max_columns. A
  // minimum width of 0 or less gives the maximum, NaN gives 1, and a quotient too large for a
  // float still gives the maximum.
  const Case cases[] = {
      {indent + 450, 150, 6, 3},
      {indent + 449, 150, 6, 2},
      {indent + 10000, 150, 6, 6},
      {indent + 10000, 150, 4, 4},
      {50, 150, 6, 1},
      {-20, 150, 6, 1},
      {500, 0, 6, 6},
      {500, -5, 4, 4},
      {500, std::nanf(""), 6, 1},
      {1e30f, 1e-30f, 6, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToggleColumnCount(c.width, ImGui::GetFontSize(), style.FramePadding.x, c.min_width,
                                c.max_columns),
              c.columns)
        << c.width << " " << c.min_width;
  }
  ui.EndFrame();
}

// Lets a unique_ptr own a kvSpec, which is released through kv_deleteSpec.
struct SpecDeleter {
  void operator()(kvSpec* s) const { kv_deleteSpec(s); }
};

// The physics panel on the sample model in a headless frame.
class PhysicsPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
    char error[256] = {};
    m_.reset(kv_loadModel(KV_TEST_MODELS_DIR "/sample.json", nullptr, error, sizeof(error)));
    // A failure here keeps the test body from running, so no test draws without a model.
    ASSERT_TRUE(m_) << error;
    // Reads m_ and spec_ anew in each frame, so a test can set spec_ later and the next frame uses
    // it.
    draw_ = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(800, 600));
      ImGui::Begin("Panel");
      window_ = ImGui::GetCurrentWindow();
      physics_gui(m_.get(), spec_.get(), 150.0f);
      ImGui::End();
    };
    RunFrame(ui_, draw_);
    RunFrame(ui_, draw_);
  }

  // Clicks the item `label` drawn under the scopes `path` (outermost first).
  void ClickItem(std::initializer_list<const char*> path, const std::string& label) {
    // Starts at the window's ID and hashes one scope after another, each with the previous result
    // as seed, as ImGui does for nested IDs.
    ImGuiID seed = window_->ID;
    for (const char* scope : path) seed = ImHashStr(scope, 0, seed);
    const ImGuiID id = ImHashStr(label.c_str(), 0, seed);
    // Scans the window every 4 pixels down and 16 across. An item must be visible to be found, so
    // a test may have to close other sections first.
    auto pos = kinevo::testing::FindItem(ui_, draw_, id, window_->Rect(), 4, 16);
    // A failure leaves this helper, but the calling test goes on.
    ASSERT_TRUE(pos.has_value()) << label;
    kinevo::testing::Click(ui_, draw_, *pos);
  }

  // The label contains the state, so an item's ID changes when it is toggled. Finding Toggle(true,
  // "Gravity") thus also checks that the button is shown as on.
  static std::string Toggle(bool on, const char* label) {
    return std::string(" ") + (on ? kOn : kOff) + "  " + label;
  }

  HeadlessImGui ui_;
  ModelPtr m_;
  std::unique_ptr<kvSpec, SpecDeleter> spec_;
  ImGuiWindow* window_ = nullptr;
  kinevo::testing::DrawFn draw_;
};

TEST_F(PhysicsPanel, FieldsAreClampedEachFrame) {
  m_->opt.iterations = 5000;
  m_->opt.ls_iterations = -3;
  m_->opt.sdf_iterations = 0;
  m_->opt.sdf_initpoints = 500;
  // One frame is enough to bring all four values into range, without a click.
  RunFrame(ui_, draw_);
  EXPECT_EQ(m_->opt.iterations, 1000);
  EXPECT_EQ(m_->opt.ls_iterations, 0);
  EXPECT_EQ(m_->opt.sdf_iterations, 1);
  EXPECT_EQ(m_->opt.sdf_initpoints, 100);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/physics_panel.png");
}

TEST_F(PhysicsPanel, ClicksEditTheModelOptions) {
  // Tolerance steps to 0 below its threshold, and back up to the threshold.
  m_->opt.tolerance = 1e-10;
  // 1e-10 is the threshold itself, so the next step down is 0 rather than a smaller number.
  ClickItem({"Algorithmic Parameters", "Tolerance"}, "-");
  EXPECT_EQ(m_->opt.tolerance, 0);
  ClickItem({"Algorithmic Parameters", "Tolerance"}, "+");
  EXPECT_EQ(m_->opt.tolerance, 1e-10);
  m_->opt.timestep = 0.002;
  ClickItem({"Algorithmic Parameters", "Timestep"}, "+");
  EXPECT_DOUBLE_EQ(m_->opt.timestep, 0.0025);
  m_->opt.iterations = 1000;
  ClickItem({"Algorithmic Parameters", "Iterations"}, "+");
  // The value is already at its upper limit, so the plus button leaves it there.
  EXPECT_EQ(m_->opt.iterations, 1000);
  // Closing the first section brings the others into the frame.
  ClickItem({}, "Algorithmic Parameters");

  // A disable flag shows on while its bit is clear.
  ASSERT_EQ(m_->opt.disableflags & kvDSBL_GRAVITY, 0);
  // The bit is clear, so the button is found under its "on" label. The click sets the bit, and the
  // next one looks for the "off" label.
  ClickItem({"Flags", "##PhysicsFlagsTable"}, Toggle(true, "Gravity"));
  EXPECT_NE(m_->opt.disableflags & kvDSBL_GRAVITY, 0);
  ClickItem({"Flags", "##PhysicsFlagsTable"}, Toggle(false, "Gravity"));
  EXPECT_EQ(m_->opt.disableflags & kvDSBL_GRAVITY, 0);
  // An enable flag shows on while its bit is set.
  ClickItem({"Flags", "##PhysicsFlagsTable"}, Toggle(false, "Energy"));
  EXPECT_EQ(m_->opt.enableflags & kvENBL_ENERGY, kvENBL_ENERGY);

  // The closed sections open on a click.
  const double viscosity = m_->opt.viscosity;
  ClickItem({}, "Physical Parameters");
  ClickItem({"Physical Parameters"}, Toggle(false, "Viscous posing mode"));
  EXPECT_EQ(m_->opt.disableflags & kViscousPosingFlags, kViscousPosingFlags);
  // The panel applies the same +10 as SetViscousPosing, and the second click takes it away again.
  EXPECT_EQ(m_->opt.viscosity, viscosity + 10);
  ClickItem({"Physical Parameters"}, Toggle(true, "Viscous posing mode"));
  EXPECT_EQ(m_->opt.disableflags & kViscousPosingFlags, 0);
  EXPECT_EQ(m_->opt.viscosity, viscosity);
  // Closes the section again, which leaves more of the window to the sections below it.
  ClickItem({}, "Physical Parameters");

  ClickItem({}, "Actuator Groups");
  ClickItem({"Actuator Groups", "##ActuatorGroupsTable"}, Toggle(true, "Act Group 2"));
  // A group's button is on while its bit is clear, so clicking group 2 sets bit 2, giving 4.
  EXPECT_EQ(m_->opt.disableactuator, 1 << 2);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/physics_panel_groups.png");
}

TEST_F(PhysicsPanel, KvSpecOptionsWin) {
  char error[256] = {};
  // The spec is set after SetUp has drawn without one, so the next frame is the first to copy its
  // options into the model.
  spec_.reset(kv_parseSpec(R"({"option": {"timestep": 0.004}})", error, sizeof(error)));
  ASSERT_TRUE(spec_) << error;
  RunFrame(ui_, draw_);
  EXPECT_EQ(m_->opt.timestep, 0.004);
  // A change made to the model elsewhere is overwritten by the next frame.
  m_->opt.timestep = 0.01;
  RunFrame(ui_, draw_);
  EXPECT_EQ(m_->opt.timestep, 0.004);
  // Clicks edit the kvSpec's options, which the model then follows.
  ClickItem({"Flags", "##PhysicsFlagsTable"}, Toggle(true, "Contact"));
  EXPECT_EQ(spec_->option.disableflags & kvDSBL_CONTACT, kvDSBL_CONTACT);
  // Both sides agree after the click, so the edit has reached the model through the spec.
  EXPECT_EQ(m_->opt.disableflags, spec_->option.disableflags);
}

}  // namespace
}  // namespace kinevo::studio
