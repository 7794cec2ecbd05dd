/*
 * Tests the column and step arithmetic of the view panels, then draws the real panels in a
 * headless window and checks what they did to the model, options and camera. The fixture's Frame
 * forces the sections open, runs the panel and compares ImGui's stack sizes around it. Results are
 * read back from ImGui's internal tables and from the structs the panels edit. Widgets are reached
 * by recomputing their IDs, so the window name and ID scopes used here must match those of the
 * panels.
 */
#include "studio/ux/view_panels.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <kinevo/kv_owners.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "studio/ux/panel_layout.h"
#include "tests/studio/ux/stack_sizes.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;
using kinevo::testing::StackSizes;

TEST(GroupColumnCount, SixGroupsAlwaysFillWholeRows) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float width, min_width;
    int columns;
  };
  // Only 1, 2, 3 and 6 columns divide six groups into whole rows, so a width with room for five
  // (750 / 150) falls back to 3. A minimum width of zero or less gives 6 and a NaN on either side
  // gives 1. The quotient 1e30 / 1e-30 overflows a float and must still give 6.
  const Case cases[] = {
      {100, 150, 1},  {299, 150, 1},      {300, 150, 2}, {450, 150, 3},
      {600, 150, 3},  {750, 150, 3},      {899, 150, 3}, {900, 150, 6},
      {5000, 150, 6}, {1e30f, 1e-30f, 6}, {inf, 150, 6}, {-50, 150, 1},
      {300, 0, 6},    {300, -5, 6},       {300, nan, 1}, {nan, 150, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GroupColumnCount(c.width, c.min_width), c.columns) << c.width << " " << c.min_width;
  }
}

TEST(ToggleColumnCount, LeavesRoomForTheIconAndStaysInRange) {
  // (800 - (13 + 2 * 4)) / 150 = 5.19
  EXPECT_EQ(ToggleColumnCount(800, 13, 4, 150, 6), 5);
  EXPECT_EQ(ToggleColumnCount(800, 13, 4, 150, 4), 4);
  // (170 - 21) / 150 is just under 1, and for a width of 10 the remaining room is negative; both
  // are raised to one column.
  EXPECT_EQ(ToggleColumnCount(170, 13, 4, 150, 6), 1);
  EXPECT_EQ(ToggleColumnCount(10, 13, 4, 150, 6), 1);
  EXPECT_EQ(ToggleColumnCount(1e9f, 13, 4, 150, 6), 6);
}

TEST(ShadowSize, TypedAndSteppedValuesStayAtLeastEight) {
  EXPECT_EQ(ShadowSizeTyped(3), 8);
  EXPECT_EQ(ShadowSizeTyped(-100), 8);
  EXPECT_EQ(ShadowSizeTyped(4096), 4096);
  EXPECT_EQ(ShadowSizeStepped(8, -1), 8);
  // A step goes to the neighbouring round value instead of adding a fixed amount: 4096 becomes
  // 5000 upwards and 4000 downwards. Results below 8 are raised to 8, even when stepping up from
  // 0.
  EXPECT_EQ(ShadowSizeStepped(4096, 1), 5000);
  EXPECT_EQ(ShadowSizeStepped(4096, -1), 4000);
  EXPECT_EQ(ShadowSizeStepped(0, 1), 8);
}

class ViewPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    char error[512] = "";
    const std::string path = std::string(KV_TEST_MODELS_DIR) + "/sample.json";
    model_.reset(kv_loadModel(path.c_str(), nullptr, error, sizeof(error)));
    ASSERT_NE(model_, nullptr) << error;
    kvv_defaultOption(&options_);
    kvv_defaultFreeCamera(model_.get(), &camera_);
    // Large enough for the widest panel window the tests open, 1000 px.
    ImGui::GetIO().DisplaySize = ImVec2(1000, 900);
  }

  // Draws `panel` in a window "Panel" of the given width, with its sections open.
  void Frame(float width, const std::function<void()>& panel) {
    RunFrame(ui_, [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 880));
      ImGui::Begin("Panel");
      ImGuiStorage* storage = ImGui::GetStateStorage();
      for (const char* section :
           {"Headlight", "Free Camera", "Global", "Quality", "Mapping", "Scale", "Colors"}) {
        // Writes the open state under the section's ID, which depends on the current window. It
        // therefore has to happen after Begin and before the panel reads it.
        storage->SetInt(ImGui::GetID(section), 1);
      }
      // Taken inside the window, so that what Begin itself pushed appears in both captures.
      const StackSizes before = StackSizes::Capture();
      panel();
      EXPECT_EQ(StackSizes::Capture(), before);
      ImGui::End();
    });
  }

  // The number of columns of the tables drawn in the last frame.
  std::vector<int> TableColumns() const {
    std::vector<int> columns;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
      ImGuiTable* table = g.Tables.TryGetMapData(i);
      // ImGui keeps tables of earlier frames in its pool, so they are filtered by frame number.
      // FrameCount changes in NewFrame, which makes this valid from the end of a frame until the
      // next one begins.
      if (table && table->LastFrameActive == g.FrameCount) columns.push_back(table->ColumnsCount);
    }
    return columns;
  }

  void Save(const char* name) const {
    ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/" + name + ".png");
  }

  HeadlessImGui ui_;
  ModelPtr model_;
  kvvOption options_;
  kvvCamera camera_;
};

TEST_F(ViewPanels, GroupsLayOutInWholeRows) {
  struct Case {
    float window_width;
    int columns;
  };
  // The panel width is the window's content width less a scroll bar's room.
  for (const Case& c : {Case{400, 2}, Case{700, 3}, Case{1000, 6}}) {
    Frame(c.window_width, [&] { groups_gui(model_.get(), &options_, 150); });
    // Drawn twice because ImGui decides on a scroll bar from the content size of the previous
    // frame; the second frame has the settled width.
    Frame(c.window_width, [&] { groups_gui(model_.get(), &options_, 150); });
    const std::vector<int> columns = TableColumns();
    ASSERT_EQ(columns.size(), 7u) << c.window_width;
    for (int n : columns) EXPECT_EQ(n, c.columns) << c.window_width;
  }
  Save("groups_gui");
}

TEST_F(ViewPanels, RenderingTogglesFlagsItIsClickedOn) {
  RenderFlagArray flags{};
  // One flag is set beforehand so that the comparison after the click also shows that the others
  // were left alone.
  flags[3] = 1;
  const uint8_t vis_before = options_.flags[0];
  auto draw = [&] { rendering_gui(model_.get(), &options_, &flags, 150); };
  Frame(700, draw);
  Frame(700, draw);
  // Two tables of ToggleColumnCount columns (700 wide: 4).
  EXPECT_EQ(TableColumns(), (std::vector<int>{4, 4}));
  Save("rendering_gui");

  // A click on the first cell of the render flags flips "Shadow" and nothing else.
  ImGuiWindow* window = ImGui::FindWindowByName("Panel");
  // Repeats ImGui's ID chain, each ID seeding the next: window, then tree node, then table.
  const ImGuiID tree = ImHashStr("Render Flags", 0, window->ID);
  const ImGuiID table_id = ImHashStr("##RenderFlagsTable", 0, tree);
  ImGuiTable* table = ImGui::TableFindByID(table_id);
  ASSERT_NE(table, nullptr);
  const ImVec2 at(table->OuterRect.Min.x + 20, table->OuterRect.Min.y + 6);
  // Click runs its own frames, so the window is submitted here instead of through Frame. Name,
  // position and size must stay the same or `at` would no longer lie on the first cell.
  kinevo::testing::Click(
      ui_,
      [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 880));
        ImGui::Begin("Panel");
        draw();
        ImGui::End();
      },
      at);
  RenderFlagArray expected{};
  expected[3] = 1;
  expected[0] = 1;
  EXPECT_EQ(flags, expected);
  // The visualization flags have an index 0 too; it must not react to a click in the other table.
  EXPECT_EQ(options_.flags[0], vis_before);
}

TEST_F(ViewPanels, VisualizationKeepsItsLimits) {
  model_->vis.quality.numslices = 0;
  model_->vis.quality.offsamples = -1;
  model_->vis.quality.numquads = 4;
  model_->vis.global.orthographic = 0;
  camera_.orthographic = 5;
  // Drawing alone, without any input, has to bring the out-of-range values back: 0 slices to 1 and
  // -1 samples to 0, while 4 quads are already valid and stay.
  Frame(500, [&] { visualization_gui(model_.get(), &options_, &camera_, 150); });
  Save("visualization_gui");
  EXPECT_EQ(model_->vis.quality.numslices, 1);
  EXPECT_EQ(model_->vis.quality.offsamples, 0);
  EXPECT_EQ(model_->vis.quality.numquads, 4);
  // Shown at 1 and stored as 1; the model's flag follows only a move of the slider.
  EXPECT_EQ(camera_.orthographic, 1);
  EXPECT_EQ(model_->vis.global.orthographic, 0);
}

TEST_F(ViewPanels, MovingOrthographicSetsTheCameraAndTheModel) {
  camera_.orthographic = 0;
  model_->vis.global.orthographic = 0;
  ImGuiID slider = 0;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 880));
    ImGui::Begin("Panel");
    ImGui::GetStateStorage()->SetInt(ImGui::GetID("Free Camera"), 1);
    ImGui::PushID("Free Camera");
    slider = ImGui::GetID("Orthographic");
    ImGui::PopID();
    visualization_gui(model_.get(), &options_, &camera_, 150);
    ImGui::End();
  };
  // FindHover takes the ID by value, so one frame must run first to fill in `slider`.
  RunFrame(ui_, draw);
  // The slider spans 0.6 of the window's width from the left of the content: its right half
  // means 1.
  const std::optional<ImVec2> at =
      kinevo::testing::FindHover(ui_, draw, slider, ImVec2(250, 0), ImVec2(250, 880));
  ASSERT_TRUE(at.has_value());
  // Sweeping the mouse over the slider must not change the model; only the click below does.
  EXPECT_EQ(model_->vis.global.orthographic, 0);
  kinevo::testing::Click(ui_, draw, *at);
  EXPECT_EQ(camera_.orthographic, 1);
  EXPECT_EQ(model_->vis.global.orthographic, 1);
}

TEST_F(ViewPanels, AlignResetsTheFreeCamera) {
  kvvCamera expected;
  kvv_defaultFreeCamera(model_.get(), &expected);
  camera_.azimuth = 17;
  camera_.distance = 99;
  camera_.lookat[0] = 3;
  ImGuiID align = 0;
  auto draw = [&] {
    ImGui::PushID("Free Camera");
    align = ImGui::GetID("Align");
    ImGui::PopID();
    visualization_gui(model_.get(), &options_, &camera_, 150);
  };
  Frame(500, draw);
  EXPECT_EQ(camera_.distance, 99);
  // Activates the button by ID in a coming frame, without a mouse. The ID is known only because
  // `draw` has already run once, and the loop gives ImGui the frames it needs to handle the press.
  ImGui::ActivateItemByID(align);
  for (int i = 0; i < 3; ++i) Frame(500, draw);
  EXPECT_EQ(camera_.azimuth, expected.azimuth);
  EXPECT_EQ(camera_.distance, expected.distance);
  EXPECT_EQ(camera_.lookat[0], expected.lookat[0]);
}

}  // namespace
}  // namespace kinevo::studio
