/*
 * Checks the watch lookup, the copied keyframe text and the State and Watch panels against models
 * loaded by the engine. The lookup and keyframe tests call their functions directly. The panel
 * tests share a fixture whose draw_ closure passes its selection and vector to the panel by
 * pointer, so a test can set them between frames and read back what the panel made of them. Clicks
 * and drags find their target by rebuilding its Dear ImGui ID from window_, which is set only once
 * a frame has been drawn.
 */
#include "studio/ux/state_panels.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <kinevo/kv_owners.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "studio/ux/assets.h"
#include "studio/ux/simulation_panels.h"
#include "studio/ux/studio_fonts.h"
#include "tests/studio/ux/panel_probe.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

// A failed load is reported here but still returns null, so callers assert the result themselves;
// ASSERT cannot be used in a function that returns a value.
ModelPtr LoadSample() {
  char error[256] = {};
  ModelPtr m(kv_loadModel(KV_MODELS_DIR "/sample.json", nullptr, error, sizeof(error)));
  EXPECT_TRUE(m) << error;
  return m;
}

TEST(FindWatchField, NamesAndIndices) {
  ModelPtr m = LoadSample();
  ASSERT_TRUE(m);
  DataPtr d(kv_makeData(m.get()));
  // Fixes the sizes the cases rely on: with 5 bodies xpos holds 15 numbers, so index 14 is the
  // last valid one and 15 must give null.
  ASSERT_EQ(m->nbody, 5);
  ASSERT_EQ(m->nmocap, 0);
  struct Case {
    const char* name;
    int index;
    double* expected;
  };
  const Case cases[] = {
      {"qpos", 0, d->qpos},
      {"qpos", m->nq - 1, d->qpos + m->nq - 1},
      {"qpos", m->nq, nullptr},
      {"xpos", 3 * m->nbody - 1, d->xpos + 3 * m->nbody - 1},
      {"xpos", 3 * m->nbody, nullptr},
      {"xpos", -1, nullptr},
      {"geom_xquat", 4 * m->ngeom - 1, d->geom_xquat + 4 * m->ngeom - 1},
      {"geom_xmat", 9 * m->ngeom - 1, d->geom_xmat + 9 * m->ngeom - 1},
      {"geom_xmat", 9 * m->ngeom, nullptr},
      {"cinert", 10 * m->nbody - 1, d->cinert + 10 * m->nbody - 1},
      {"ctrl", m->nu - 1, d->ctrl + m->nu - 1},
      {"actuator_force", 0, d->actuator_force},
      {"sensordata", m->nsensordata - 1, d->sensordata + m->nsensordata - 1},
      {"qLU", 0, m->nD > 0 ? d->qLU : nullptr},
      {"mocap_pos", 0, nullptr},  // no mocap bodies
      {"XPOS", 0, nullptr},       // names are case sensitive
      {"xpos ", 0, nullptr},
      {"", 0, nullptr},
      {"eq_active", 0, nullptr},  // not an array of doubles
      {"time", 0, nullptr},
  };
  for (const Case& c : cases) {
    // Compares addresses, not numbers, so an equal value found in the wrong slot still fails.
    EXPECT_EQ(FindWatchField(m.get(), d.get(), c.name, c.index), c.expected)
        << c.name << "[" << c.index << "]";
  }
}

TEST(FindWatchField, TwoBodiesAndNoControls) {
  char error[256] = {};
  ModelPtr m(kv_parseModel(R"({"worldbody": {"bodies": [{"name": "b", "geoms": [
      {"type": "sphere", "size": [0.1]}]}]}})",
                           error, sizeof(error)));
  ASSERT_TRUE(m) << error;
  ASSERT_EQ(m->nbody, 2);
  ASSERT_EQ(m->nu, 0);
  DataPtr d(kv_makeData(m.get()));
  // The world counts as a body beside "b", so xpos holds 2 * 3 = 6 numbers, at indices 0 to 5.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(FindWatchField(m.get(), d.get(), "xpos", i), d->xpos + i);
  EXPECT_EQ(FindWatchField(m.get(), d.get(), "xpos", 6), nullptr);
  EXPECT_EQ(FindWatchField(m.get(), d.get(), "xpos", -1), nullptr);
  // With no controls even index 0 lies out of range.
  for (int i : {0, 1, -1}) EXPECT_EQ(FindWatchField(m.get(), d.get(), "ctrl", i), nullptr);
}

std::string ReadSample() {
  std::ifstream in(KV_MODELS_DIR "/sample.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` with `insert` placed after the first occurrence of `anchor`.
std::string InsertAfter(std::string text, const std::string& anchor, const std::string& insert) {
  const size_t at = text.find(anchor);
  EXPECT_NE(at, std::string::npos) << anchor;
  // The position just past the anchor. Both anchors used here end in "[", so the inserted text
  // becomes the array's first element and must bring its own trailing comma.
  return text.insert(at + anchor.size(), insert);
}

// The key element as the model description's keyframe object: the attributes become members and
// their number lists become arrays.
std::string KeyAsJson(const std::string& key) {
  // For example, <key time="0.5" qpos="1 2"/> becomes {"time": 0.5, "qpos": [1,2]}.
  std::string out = "{";
  size_t at = 0;
  while ((at = key.find("=\"", at)) != std::string::npos) {
    // The search stops at each =" pair, and the attribute name runs from the last blank or newline
    // before it up to the equals sign.
    const size_t name_start = key.find_last_of(" \n", at) + 1;
    const size_t end = key.find('"', at + 2);
    std::string numbers = key.substr(at + 2, end - at - 2);
    // Relies on single spaces between numbers; two in a row would leave an empty array element.
    for (char& c : numbers) c = c == ' ' ? ',' : c;
    if (out.size() > 1) out += ", ";
    out += "\"" + key.substr(name_start, at - name_start) + "\": ";
    // Time is a single number, so it alone goes without brackets.
    out += key.compare(name_start, at - name_start, "time") == 0 ? numbers : "[" + numbers + "]";
    at = end + 1;
  }
  return out + "}";
}

// A copied keyframe, loaded by the engine as a keyframe of the model, gives back the state it was
// copied from, bit for bit.
TEST(KeyframeText, LoadedByTheEngineGivesTheSameState) {
  std::string json = ReadSample();
  // The sample has no mocap body, so one is added to give the mocap part of the state something to
  // carry. The text keeps it for the second parse, which makes both models the same size.
  json =
      InsertAfter(json, "\"bodies\": [", R"({"name": "target", "mocap": true, "pos": [0, 0, 2]},)");
  char error[256] = {};
  ModelPtr m(kv_parseModel(json.c_str(), error, sizeof(error)));
  ASSERT_TRUE(m) << error;
  ASSERT_GT(m->na, 0);
  ASSERT_GT(m->nu, 0);
  ASSERT_EQ(m->nmocap, 1);
  DataPtr d(kv_makeData(m.get()));
  kv_resetDataKeyframe(m.get(), d.get(), 0);
  // Values with no short decimal form, tiny and huge magnitudes. (No negative zero: the JSON
  // reader takes "-0" for the integer 0.)
  d->time = 1.0 / 3.0;
  for (int i = 0; i < m->nq; ++i) d->qpos[i] += 0.1 * i + 1e-17 * (i + 1);
  // Gives negative, zero and positive velocities: the factor is -4 at i = 0, 0 at i = 4 and 1 at i
  // = 5. The zero is a positive one.
  for (int i = 0; i < m->nv; ++i) d->qvel[i] = std::sqrt(2.0) * (i - 4);
  d->act[0] = 2.5e-300;
  for (int i = 0; i < m->nu; ++i) d->ctrl[i] = 1.0 / (7 + i);
  d->mocap_pos[1] = 123456789.123456789;
  d->mocap_pos[2] = 1e300;
  d->mocap_quat[0] = std::cos(0.3);
  d->mocap_quat[3] = std::sin(0.3);
  const std::string key = MakeKeyframeText(m.get(), d.get());

  json = InsertAfter(json, "\"keyframes\": [", KeyAsJson(key) + ",");
  ModelPtr with_key(kv_parseModel(json.c_str(), error, sizeof(error)));
  ASSERT_TRUE(with_key) << error << "\n" << key;
  DataPtr back(kv_makeData(with_key.get()));
  // The copied key was inserted ahead of the sample's own, so it is keyframe 0 of the new model.
  kv_resetDataKeyframe(with_key.get(), back.get(), 0);
  const unsigned int sig = kvSTATE_TIME | kvSTATE_QPOS | kvSTATE_QVEL | kvSTATE_ACT | kvSTATE_CTRL |
                           kvSTATE_MOCAP_POS | kvSTATE_MOCAP_QUAT;
  // One size serves both vectors because the models differ only in their keyframes.
  const int n = kv_stateSize(m.get(), sig);
  std::vector<double> a(n), b(n);
  kv_getState(m.get(), d.get(), a.data(), sig);
  kv_getState(with_key.get(), back.get(), b.data(), sig);
  // Comparing bytes also tells 0 from -0, which == on doubles would not.
  EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * n), 0) << key;
}

// The State and Watch panels on the sample model in a headless frame.
class StatePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
    m_ = LoadSample();
    ASSERT_TRUE(m_);
    d_.reset(kv_makeData(m_.get()));
    kv_forward(m_.get(), d_.get());
    // Reads the members anew on each run, so whatever a test stores in d_, state_ or sig_ shows in
    // the next frame.
    draw_ = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 590));
      ImGui::Begin("Panel");
      window_ = ImGui::GetCurrentWindow();
      state_gui(m_.get(), d_.get(), &state_, &sig_, 150.0f);
      ImGui::End();
    };
  }

  // Dear ImGui derives a table's ID from its label seeded with the window's ID, so at least one
  // frame must have been drawn before this is called.
  ImGuiID TableId(const char* table) const { return ImHashStr(table, 0, window_->ID); }

  // Draws a frame first so that window_ is set, then looks for the item whose label is hashed
  // under the table's ID. A failed ASSERT leaves only this helper; the calling test goes on.
  void ClickIn(const char* table, const char* label) {
    RunFrame(ui_, draw_);
    const ImGuiID id = ImHashStr(label, 0, TableId(table));
    auto pos = kinevo::testing::FindItem(ui_, draw_, id, window_->Rect(), 4, 8);
    ASSERT_TRUE(pos.has_value()) << label;
    kinevo::testing::Click(ui_, draw_, *pos);
  }

  bool StateTableShown() const {
    ImGuiTable* table = ImGui::TableFindByID(TableId("State"));
    // Dear ImGui keeps a table's record after the table stops being drawn, so finding it is not
    // enough: it must have been active in the latest frame.
    return table != nullptr && table->LastFrameActive == ImGui::GetFrameCount();
  }

  std::vector<double> EngineState(unsigned int sig) const {
    std::vector<double> out(kv_stateSize(m_.get(), sig));
    kv_getState(m_.get(), d_.get(), out.data(), sig);
    return out;
  }

  // Members are destroyed in reverse order, so the data goes before its model and the interface
  // outlives both.
  HeadlessImGui ui_;
  ModelPtr m_;
  DataPtr d_;
  std::vector<double> state_;
  int32_t sig_ = 0;
  ImGuiWindow* window_ = nullptr;
  kinevo::testing::DrawFn draw_;
};

TEST_F(StatePanel, ClicksChooseComponents) {
  RunFrame(ui_, draw_);
  RunFrame(ui_, draw_);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/state_panel_empty.png");
  EXPECT_TRUE(state_.empty());
  EXPECT_FALSE(StateTableShown());

  ClickIn("##StateSignature", "QPOS");
  EXPECT_EQ(sig_, kvSTATE_QPOS);
  EXPECT_EQ(state_, EngineState(kvSTATE_QPOS));
  EXPECT_EQ(state_.size(), static_cast<size_t>(m_->nq));
  EXPECT_TRUE(StateTableShown());
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/state_panel_qpos.png");

  // A common signature replaces the selection; pressing it again clears it.
  ClickIn("##CommonSignatures", "Physics");
  EXPECT_EQ(sig_, kvSTATE_PHYSICS);
  EXPECT_EQ(state_.size(), static_cast<size_t>(kv_stateSize(m_.get(), kvSTATE_PHYSICS)));
  ClickIn("##CommonSignatures", "Physics");
  EXPECT_EQ(sig_, 0);
  EXPECT_TRUE(state_.empty());
  ClickIn("##CommonSignatures", "Physics");
  // Pressed while Physics is still selected, to show that a common signature replaces the bits
  // instead of adding to them.
  ClickIn("##CommonSignatures", "User");
  EXPECT_EQ(sig_, kvSTATE_USER);
  EXPECT_EQ(state_, EngineState(kvSTATE_USER));
  // Clears the selection, so that the next click leaves MOCAP_POS as the only bit.
  ClickIn("##CommonSignatures", "User");

  // A component the model lacks leaves the vector empty.
  ClickIn("##StateSignature", "MOCAP_POS");
  EXPECT_EQ(sig_, kvSTATE_MOCAP_POS);
  EXPECT_TRUE(state_.empty());
  EXPECT_FALSE(StateTableShown());
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/state_panel_missing.png");
}

TEST_F(StatePanel, DraggingAValueWritesOnlyThatValue) {
  sig_ = kvSTATE_QPOS;
  // The vector must not be empty, or the panel would leave it so and show no values to drag.
  state_.assign(m_->nq, 0.0);
  d_->qpos[0] = 0.1 + 0.2;  // not a float
  d_->qpos[1] = 1.0 / 3.0;
  d_->qpos[2] = 0.25;
  const std::vector<double> before = EngineState(kvSTATE_QPOS);
  RunFrame(ui_, draw_);
  RunFrame(ui_, draw_);
  ImGuiTable* table = ImGui::TableFindByID(TableId("State"));
  ASSERT_NE(table, nullptr);
  int row = 2;
  // Each row's widget sits under an ID made from the row number's bytes, seeded with the table's
  // ID, so row must stay an int. Row 2 is qpos[2].
  const ImGuiID id = ImHashStr("##value", 0, ImHashData(&row, sizeof(int), table->ID));
  auto pos = kinevo::testing::FindItem(ui_, draw_, id, table->OuterRect, 3, 16);
  ASSERT_TRUE(pos.has_value());
  kinevo::testing::Drag(ui_, draw_, *pos, 50);
  EXPECT_GT(d_->qpos[2], 0.25 + 0.1);
  EXPECT_EQ(state_[2], d_->qpos[2]);
  for (int i = 0; i < m_->nq; ++i) {
    if (i == 2) continue;
    // Had the other rows been written back through a float, 0.1 + 0.2 and 1/3 would have lost bits
    // here.
    EXPECT_EQ(std::memcmp(&d_->qpos[i], &before[i], sizeof(double)), 0) << i;
  }
}

// A signature and a vector set from outside never make the engine copy past the vector.
TEST_F(StatePanel, OutsideSignatureAndVectorAreMadeToFit) {
  const int full = kv_stateSize(m_.get(), kvSTATE_FULL);
  struct Case {
    const char* name;
    int32_t sig;
    size_t size;
    int32_t sig_after;
    size_t size_after;
  };
  // Bits outside kvSTATE_FULL are dropped, and a vector that is not empty is resized to the
  // signature: 3 or 100 entries both become nq. An empty vector stays empty whatever the
  // signature.
  const Case cases[] = {
      {"short vector", kvSTATE_QPOS, 3, kvSTATE_QPOS, static_cast<size_t>(m_->nq)},
      {"long vector", kvSTATE_QPOS, 100, kvSTATE_QPOS, static_cast<size_t>(m_->nq)},
      {"unknown bits", kvSTATE_FULL | (1 << 20), 5, kvSTATE_FULL, static_cast<size_t>(full)},
      {"all bits, empty", -1, 0, kvSTATE_FULL, 0},
      {"signature without vector", kvSTATE_QVEL, 0, kvSTATE_QVEL, 0},
  };
  for (const Case& c : cases) {
    kinevo::testing::LogCatcher log;
    sig_ = c.sig;
    // The filler 7.0 would show up in the comparison below if an entry were resized but not
    // refilled.
    state_.assign(c.size, 7.0);
    RunFrame(ui_, draw_);
    EXPECT_EQ(sig_, c.sig_after) << c.name;
    EXPECT_EQ(state_.size(), c.size_after) << c.name;
    if (!state_.empty()) {
      EXPECT_EQ(state_, EngineState(sig_)) << c.name;
    }
    // The message operands are evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(log.messages().empty()) << c.name << ": " << log.messages().front();
  }
}

TEST_F(StatePanel, WatchPanelStepsTheIndex) {
  char name[256] = "xpos";
  // Two presses from 13 cross the end of the 15 xpos numbers: 14 is still valid, 15 is not.
  int32_t index = 13;
  // Replaces the fixture's closure and captures this test's locals by reference, so it must not
  // run after the test body ends.
  draw_ = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("Panel");
    window_ = ImGui::GetCurrentWindow();
    watch_gui(m_.get(), d_.get(), name, sizeof(name), &index);
    ImGui::End();
  };
  RunFrame(ui_, draw_);
  RunFrame(ui_, draw_);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/watch_panel.png");
  // The step button belongs to the "Index" input, so its ID is seeded with that label's hash and
  // not with the window's ID directly.
  const ImGuiID plus = ImHashStr("+", 0, ImHashStr("Index", 0, window_->ID));
  auto pos = kinevo::testing::FindItem(ui_, draw_, plus, window_->Rect(), 4, 4);
  ASSERT_TRUE(pos.has_value());
  kinevo::testing::Click(ui_, draw_, *pos);
  EXPECT_EQ(index, 14);
  kinevo::testing::Click(ui_, draw_, *pos);
  EXPECT_EQ(index, 15);
  // The panel lets the index run past the array; the lookup answers null, and the picture below
  // shows that state.
  EXPECT_EQ(FindWatchField(m_.get(), d_.get(), name, index), nullptr);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/watch_panel_invalid.png");
}

}  // namespace
}  // namespace kinevo::studio
