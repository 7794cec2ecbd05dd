/*
 * Checks the Simulation panel, the step control bar and their speed and keyframe helpers against a
 * real StepControl and small engine models. The panel tests draw headless ImGui frames, search for
 * an item by its ImGui id, click where it is hovered, and read the result from the fixture fields
 * that the panel's pointers and callbacks reach. Those ids are rebuilt from the panel's labels and
 * id scopes, so renaming either one there makes the search fail here. Stack sizes captured just
 * before and after the panel call show whether it leaves ImGui's stacks as it found them, also
 * when a callback throws.
 */
#include "studio/ux/simulation_panels.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <kinevo/kv_owners.h>

#include "studio/ux/assets.h"
#include "studio/ux/studio_fonts.h"
#include "tests/studio/ux/stack_sizes.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

// Uses EXPECT because ASSERT needs a function that returns void. After a parse error the caller
// therefore gets a null model, with the engine's message in the log.
ModelPtr Parse(const char* json) {
  char error[256] = {};
  ModelPtr m(kv_parseModel(json, error, sizeof(error)));
  EXPECT_TRUE(m) << error;
  return m;
}

// A higher index means a slower speed. Requests are clamped to 0 .. 30, so 99 gives index 30 and
// 0.1 percent, and only a changed index sets the speed and asks for a resync.
TEST(SetSpeedIndex, Table) {
  struct Case {
    const char* name;
    int32_t from, request, index;
    float speed;
    bool resync;
  };
  const Case cases[] = {
      {"past the slowest", 4, 31, 30, 0.1f, true},
      {"far past the slowest", 4, 99, 30, 0.1f, true},
      {"below the fastest", 4, -5, 0, 100.0f, true},
      {"fifty percent", 0, 3, 3, 50.0f, true},
      {"unchanged index keeps the speed", 4, 4, 4, 77.0f, false},
  };
  for (const Case& c : cases) {
    StepControl sc([] { return int64_t{1}; });
    // A speed set by hand and a cleared flag, so that the last case can tell "left alone" from
    // "written again".
    sc.speed = 77.0f;
    sc.resync = false;
    int32_t index = c.from;
    set_speed_index(&sc, &index, c.request);
    EXPECT_EQ(index, c.index) << c.name;
    EXPECT_FLOAT_EQ(sc.GetSpeed(), c.speed) << c.name;
    EXPECT_EQ(sc.resync, c.resync) << c.name;
  }
  int32_t index = 4;
  // 9 would be a valid request, so the index stays at 4 only because there is no controller to
  // apply it to.
  set_speed_index(nullptr, &index, 9);
  EXPECT_EQ(index, 4) << "no controller";
  for (int i = 0; i < kSpeedCount; ++i) EXPECT_EQ(std::strlen(kSpeedLabels[i]), 6u) << i;
}

// The last argument tells whether the speed was shown before. With a target of 100, a hidden value
// appears at 87 but not at 89, while a shown one stays at 89 and goes at 93. The gap between the
// two limits keeps the display from flickering.
TEST(MeasuredSpeedShown, Hysteresis) {
  EXPECT_TRUE(MeasuredSpeedShown(87, 100, false));
  EXPECT_TRUE(MeasuredSpeedShown(89, 100, true));
  EXPECT_FALSE(MeasuredSpeedShown(89, 100, false));
  EXPECT_FALSE(MeasuredSpeedShown(93, 100, true));
  EXPECT_TRUE(MeasuredSpeedShown(-1, 100, false)) << "not measured yet";
}

// Index 2 exists but has no name, and index 7 is past the three keyframes. Both fall back to the
// number, so an index past the end must not be used to look up a name.
TEST(KeyframeLabel, Table) {
  ModelPtr m = Parse(R"({"keyframes": [{"name": "home"}, {}, {}]})");
  EXPECT_EQ(KeyframeLabel(m.get(), -1), "\xe2\x80\x94");
  EXPECT_EQ(KeyframeLabel(m.get(), 0), "home");
  EXPECT_EQ(KeyframeLabel(m.get(), 2), "Key 2");
  EXPECT_EQ(KeyframeLabel(m.get(), 7), "Key 7");
}

class Keyframe : public ::testing::Test {
 protected:
  void SetUp() override {
    kvModel sizes{};
    // nq and nv differ, so text that used one count for both arrays would fail the tests.
    sizes.nq = 2;
    sizes.nv = 1;
    char error[256] = "";
    m_.reset(kv_makeModel(&sizes, error, sizeof(error)));
    ASSERT_TRUE(m_) << error;
    d_.reset(kv_makeData(m_.get()));
    ASSERT_TRUE(d_);
  }
  ModelPtr m_;
  // Declared after the model, so it is destroyed first.
  DataPtr d_;
};

TEST_F(Keyframe, TextOfASmallState) {
  d_->time = 0;
  d_->qpos[0] = 0;
  d_->qpos[1] = 1;
  d_->qvel[0] = 0;
  EXPECT_EQ(MakeKeyframeText(m_.get(), d_.get()),
            "<key\n time=\"0\"\n  qpos=\"0 1\"\n  qvel=\"0\"\n/>");
}

// The numbers of one attribute, read back as doubles.
std::vector<double> Attribute(const std::string& text, const std::string& name) {
  // The leading space and the =" keep the name from matching inside a longer one.
  const size_t at = text.find(" " + name + "=\"");
  EXPECT_NE(at, std::string::npos) << name;
  // The 3 stands for the space, the equals sign and the opening quote: " qpos=\"" is 4 + 3 = 7
  // characters long.
  const char* p = text.c_str() + at + name.size() + 3;
  std::vector<double> out;
  while (*p != '"') {
    char* end = nullptr;
    out.push_back(std::strtod(p, &end));
    EXPECT_NE(end, p);
    // For "0 1", strtod stops at the space, which is skipped, then reads 1 and stops at the
    // closing quote, which ends the loop.
    p = *end == ' ' ? end + 1 : end;
  }
  return out;
}

TEST_F(Keyframe, NumbersReadBackBitForBit) {
  d_->time = 1.0 / 3.0;
  // This sum is 0.30000000000000004 as a double, which needs 17 digits to read back to the same
  // bits.
  d_->qpos[0] = 0.1 + 0.2;
  d_->qpos[1] = -2.5e-300;
  d_->qvel[0] = 123456789.123456789;
  const std::string text = MakeKeyframeText(m_.get(), d_.get());
  // Read the text back into a second data and compare the engine's state exactly.
  DataPtr back(kv_makeData(m_.get()));
  const std::vector<double> time = Attribute(text, "time"), qpos = Attribute(text, "qpos"),
                            qvel = Attribute(text, "qvel");
  // The copies below use fixed counts, so the vectors must have exactly these sizes.
  ASSERT_EQ(time.size(), 1u);
  ASSERT_EQ(qpos.size(), 2u);
  ASSERT_EQ(qvel.size(), 1u);
  back->time = time[0];
  std::memcpy(back->qpos, qpos.data(), sizeof(double) * 2);
  std::memcpy(back->qvel, qvel.data(), sizeof(double));
  const unsigned sig = 0x7;  // time, positions, velocities
  const int n = kv_stateSize(m_.get(), sig);
  std::vector<double> a(n), b(n);
  kv_getState(m_.get(), d_.get(), a.data(), sig);
  kv_getState(m_.get(), back.get(), b.data(), sig);
  // Comparing bytes is stricter than ==, which would let 0 and -0 pass as equal.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * n), 0) << text;
}

// The Simulation panel in a headless frame, clicked at the buttons it draws.
class SimulationPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
    m_ = Parse(R"({"keyframes": [{"name": "home"}, {}, {}]})");
    d_.reset(kv_makeData(m_.get()));
    // Five states make the valid offsets 0 down to -4, which is where Step Back has to stop.
    timeline_.history_size = 5;
    args_.model = m_.get();
    args_.data = d_.get();
    args_.step_control = &sc_;
    args_.timeline = &timeline_;
    args_.speed_index = &speed_index_;
    args_.key_idx = &key_idx_;
    args_.nthread = &nthread_;
    args_.update_threadpool = &update_threadpool_;
    args_.reset = [this] {
      // Counted before the throw, so the call is recorded either way.
      ++resets_;
      if (throw_on_reset_) throw std::runtime_error("reset failed");
    };
    args_.reload = [this] { ++reloads_; };
    args_.align = [this] { ++aligns_; };
    args_.save_keyframe = [this] { ++saves_; };
    draw_ = [this] {
      // A fixed place and size keep a position found in one frame valid for the click in a later
      // one.
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(420, 400));
      ImGui::Begin("Panel");
      // Taken after Begin, so that only what the panel itself pushes can make a difference.
      before_ = kinevo::testing::StackSizes::Capture();
      // Caught here and not in the test, so that End still runs and the frame is closed properly.
      try {
        simulation_gui(args_);
      } catch (const std::runtime_error&) {
        ++caught_;
      }
      after_ = kinevo::testing::StackSizes::Capture();
      ImGui::End();
    };
  }

  // Scans the panel for the position where the item `label` of the section is hovered.
  std::optional<ImVec2> Find(const char* label) {
    // The child window is looked up before anything is drawn here, so a test has to run a frame
    // before its first search.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* child = nullptr;
    for (ImGuiWindow* w : g.Windows) {
      if (std::strstr(w->Name, "/SimulationGui_") != nullptr) child = w;
    }
    if (child == nullptr) return std::nullopt;
    // Repeats the id stack from the outside in: child window, "Simulation", "SimSection", label.
    // Each hash is the seed of the next, so the order matters.
    ImGuiID seed = ImHashStr("Simulation", 0, child->ID);
    seed = ImHashStr("SimSection", 0, seed);
    const ImGuiID id = ImHashStr(label, 0, seed);
    for (float y = child->Pos.y + 2; y < child->Pos.y + child->Size.y; y += 5) {
      auto pos = kinevo::testing::FindHover(ui_, draw_, id, ImVec2(child->Pos.x + 2, y),
                                            ImVec2(child->Pos.x + child->Size.x - 2, y), 8);
      if (pos) return pos;
    }
    return std::nullopt;
  }

  // A failed ASSERT leaves only this helper, and the calling test goes on.
  void ClickItem(const char* label) {
    auto pos = Find(label);
    ASSERT_TRUE(pos.has_value()) << label;
    kinevo::testing::Click(ui_, draw_, *pos);
  }

  // Declared first, so the ImGui context exists before SetUp loads the fonts and outlives the
  // other members.
  HeadlessImGui ui_;
  ModelPtr m_;
  DataPtr d_;
  StepControl sc_{[] { return int64_t{1}; }};
  TimelineState timeline_;
  int32_t speed_index_ = 0, key_idx_ = -1, nthread_ = 0;
  bool update_threadpool_ = false;
  bool throw_on_reset_ = false;
  int resets_ = 0, reloads_ = 0, aligns_ = 0, saves_ = 0, caught_ = 0;
  SimulationGuiArgs args_;
  kinevo::testing::StackSizes before_, after_;
  kinevo::testing::DrawFn draw_;
};

TEST_F(SimulationPanel, ScriptedClicksSteerTheSimulation) {
  RunFrame(ui_, draw_);
  RunFrame(ui_, draw_);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/simulation_panel.png");
  EXPECT_EQ(before_, after_);

  // The icon bytes and the number of spaces are part of the id and must match the panel's label
  // exactly.
  ClickItem("\xef\x81\x8c  Pause");
  EXPECT_EQ(sc_.GetPauseState(), StepControl::PauseState::NORMAL_PAUSED);
  ClickItem("\xef\x81\x8b  Run");
  EXPECT_EQ(sc_.GetPauseState(), StepControl::PauseState::UNPAUSED);

  // Step Fwd at the newest state asks for one step and leaves the pause state alone.
  ClickItem("\xef\x83\x9a Step Fwd");
  EXPECT_TRUE(sc_.single_step);
  EXPECT_EQ(sc_.GetPauseState(), StepControl::PauseState::UNPAUSED);
  EXPECT_EQ(timeline_.history_index, 0);
  // Step Back moves into the history and pauses; at the oldest state it stays there.
  timeline_.history_index = -3;
  ClickItem("\xef\x83\x99 Step Back");
  EXPECT_EQ(timeline_.history_index, -4);
  EXPECT_EQ(sc_.GetPauseState(), StepControl::PauseState::NORMAL_PAUSED);
  ClickItem("\xef\x83\x99 Step Back");
  EXPECT_EQ(timeline_.history_index, -4);

  ClickItem("\xef\x83\xa2  Reset");
  ClickItem("\xef\x80\xa1  Reload");
  ClickItem("\xef\x81\x9b  Align");
  EXPECT_EQ(resets_, 1);
  EXPECT_EQ(reloads_, 1);
  EXPECT_EQ(aligns_, 1);

  // Choosing keyframe 2 from the combo selects it and resets.
  ClickItem("Keyframe");
  // The popup gets its window only when it is drawn, which is in the frame after the click.
  RunFrame(ui_, draw_);
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  ImGuiWindow* popup = g.OpenPopupStack.back().Window;
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/simulation_panel_keyframes.png");
  int scope = 2;
  // The entry sits in an integer id scope, and ImGui hashes the bytes of that integer, not its
  // digits. The label is then hashed on top of it.
  const ImGuiID id = ImHashStr("Key 2", 0, ImHashData(&scope, sizeof(int), popup->ID));
  auto pos = kinevo::testing::FindHover(ui_, draw_, id, popup->Pos,
                                        ImVec2(popup->Pos.x + 10, popup->Pos.y + popup->Size.y), 2);
  ASSERT_TRUE(pos.has_value());
  kinevo::testing::Click(ui_, draw_, ImVec2(pos->x + 5, pos->y));
  EXPECT_EQ(key_idx_, 2);
  // One reset came from the button and the second from choosing the keyframe.
  EXPECT_EQ(resets_, 2);
  ClickItem("\xef\x82\x93 Save keyframe");
  EXPECT_EQ(saves_, 1);
  // Both values are overwritten on each draw, so this compares the last frame only.
  EXPECT_EQ(before_, after_);
}

// The model has three keyframes, so 7 is out of range, and drawing writes -1 back through the
// pointer.
TEST_F(SimulationPanel, KeyIndexOutOfRangeShowsNone) {
  key_idx_ = 7;
  RunFrame(ui_, draw_);
  EXPECT_EQ(key_idx_, -1);
}

TEST_F(SimulationPanel, RaisingCallbackLeavesTheStacksBalanced) {
  throw_on_reset_ = true;
  RunFrame(ui_, draw_);
  ClickItem("\xef\x83\xa2  Reset");
  EXPECT_EQ(caught_, 1);
  EXPECT_EQ(before_, after_);
  RunFrame(ui_, draw_);  // a further frame runs without assertions
}

TEST_F(SimulationPanel, EmptyCallbackRefusedBeforeDrawing) {
  args_.align = nullptr;
  // The frame is opened by hand because draw_ catches only std::runtime_error, and
  // std::bad_function_call does not derive from it.
  ui_.NewFrame();
  ImGui::Begin("Panel");
  const auto before = kinevo::testing::StackSizes::Capture();
  // Nothing is clicked, so the exception comes from a check of the callbacks and not from calling
  // the empty one.
  EXPECT_THROW(simulation_gui(args_), std::bad_function_call);
  EXPECT_EQ(before, kinevo::testing::StackSizes::Capture());
  ImGui::End();
  ui_.EndFrame();
}

TEST(StepControlGui, PauseSegmentPauses) {
  HeadlessImGui ui;
  LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
  StepControl sc([] { return int64_t{1}; });
  int32_t index = 0;
  kinevo::testing::StackSizes before, after;
  ImRect pause;
  kinevo::testing::DrawFn draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 80));
    ImGui::Begin("Toolbar");
    before = kinevo::testing::StackSizes::Capture();
    ImGui::SetCursorPos(ImVec2(10, 30));
    // An empty rectangle that only keeps the screen position where the control starts. The click 5
    // pixels in from there lands on its first segment.
    pause = ImRect(ImGui::GetCursorScreenPos(), ImGui::GetCursorScreenPos());
    step_control_gui(&sc, &index);
    after = kinevo::testing::StackSizes::Capture();
    ImGui::End();
  };
  RunFrame(ui, draw);
  ui.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/step_control.png");
  EXPECT_EQ(before, after);
  kinevo::testing::Click(ui, draw, ImVec2(pause.Min.x + 5, pause.Min.y + 5));
  EXPECT_EQ(sc.GetPauseState(), StepControl::PauseState::NORMAL_PAUSED);
}

}  // namespace
}  // namespace kinevo::studio
