/*
 * Tests the toolbar's label, frame and camera selectors. Table tests call the functions that apply
 * a camera index, name a camera and format it as text. The fixture tests draw the selectors in a
 * headless window, click through the combos and check the options, the camera and the change
 * counters. Every drawn frame records the widgets' rectangles and ImGui's stack sizes, so a frame
 * has to run before a click can be aimed.
 */
#include "studio/ux/selection_menus.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <kinevo/kv_owners.h>

#include "studio/ux/assets.h"
#include "studio/ux/studio_fonts.h"
#include "studio/ux/ux_state.h"
#include "tests/studio/ux/stack_sizes.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

// Two cameras: "overview" and one without a name.
ModelPtr TwoCameras() {
  char error[256] = {};
  ModelPtr m(kv_parseModel(R"({"worldbody": {"cameras": [
      {"name": "overview", "pos": [0, -3, 1]}, {"pos": [1, 0, 1]}]}})",
                           error, sizeof(error)));
  EXPECT_TRUE(m) << error;
  return m;
}

ModelPtr NoCameras() {
  char error[256] = {};
  return ModelPtr(kv_parseModel("{}", error, sizeof(error)));
}

TEST(ApplyCameraIndex, Table) {
  ModelPtr two = TwoCameras(), none = NoCameras();
  struct Case {
    const char* name;
    const kvModel* m;
    // `request` is the index passed in and `index` the one returned. They differ when the request
    // is clamped: 5 with two cameras gives 1, and 0 without cameras gives -1.
    int32_t request;
    int trackbody;
    int32_t index;
    int type, fixedcamid;
    double distance;
  };
  const Case cases[] = {
      {"below -3", two.get(), -7, -1, -3, kvCAMERA_FREE, -1, 5},
      {"-9", two.get(), -9, -1, -3, kvCAMERA_FREE, -1, 5},
      {"tumble keeps the distance", two.get(), -3, -1, -3, kvCAMERA_FREE, -1, 5},
      {"fly sets distance 2", two.get(), -2, -1, -2, kvCAMERA_FREE, -1, 2},
      {"tracking a body", two.get(), -1, 0, -1, kvCAMERA_TRACKING, -1, 5},
      {"tracking nothing is free", two.get(), -1, -1, -1, kvCAMERA_FREE, -1, 5},
      {"model camera", two.get(), 0, -1, 0, kvCAMERA_FIXED, 0, 5},
      {"past the last camera", two.get(), 5, -1, 1, kvCAMERA_FIXED, 1, 5},
      {"7 with two cameras", two.get(), 7, -1, 1, kvCAMERA_FIXED, 1, 5},
      {"no cameras: tracking", none.get(), 0, 2, -1, kvCAMERA_TRACKING, -1, 5},
      {"no cameras: free", none.get(), 3, -1, -1, kvCAMERA_FREE, -1, 5},
      {"no model", nullptr, 0, -1, -1, kvCAMERA_FREE, -1, 5},
  };
  // Every row starts from the same fixed camera with distinctive values, so a field that was left
  // alone can be told from one that was written. A fixedcamid of -1 proves the old 1 was cleared,
  // and a distance of 5 that it was kept.
  for (const Case& c : cases) {
    kvvCamera cam;
    kvv_defaultCamera(&cam);
    cam.type = kvCAMERA_FIXED;
    cam.fixedcamid = 1;
    cam.distance = 5;
    cam.azimuth = 33;
    cam.trackbodyid = c.trackbody;
    EXPECT_EQ(ApplyCameraIndex(c.m, &cam, c.request), c.index) << c.name;
    EXPECT_EQ(cam.type, c.type) << c.name;
    EXPECT_EQ(cam.fixedcamid, c.fixedcamid) << c.name;
    EXPECT_EQ(cam.distance, c.distance) << c.name;
    EXPECT_EQ(cam.azimuth, 33) << c.name;
    // The tracked body stays in the camera in every mode, also when the camera becomes free or
    // fixed.
    EXPECT_EQ(cam.trackbodyid, c.trackbody) << c.name;
  }
}

TEST(CameraName, Table) {
  ModelPtr m = TwoCameras();
  kvvCamera cam;
  kvv_defaultCamera(&cam);
  cam.trackbodyid = -1;
  EXPECT_EQ(CameraName(m.get(), &cam, -1), "Tracking (-1)");
  // The number in the label is the camera's own field and is not checked against the model, which
  // defines no body 12.
  cam.trackbodyid = 12;
  EXPECT_EQ(CameraName(m.get(), &cam, -1), "Tracking (12)");
  EXPECT_EQ(CameraName(m.get(), &cam, -2), "Free: wasd");
  EXPECT_EQ(CameraName(m.get(), &cam, -3), "Free: tumble");
  EXPECT_EQ(CameraName(m.get(), &cam, 0), "overview");
  EXPECT_EQ(CameraName(m.get(), &cam, 1), "Unnamed");
  EXPECT_EQ(CameraName(m.get(), &cam, 2), "Unnamed") << "no such camera";
}

TEST(CameraToString, FormatsTheFrame) {
  kvvCamera cam;
  kvv_defaultCamera(&cam);
  cam.lookat[0] = cam.lookat[1] = cam.lookat[2] = 0;
  cam.distance = 2;
  cam.azimuth = 0;
  // The comparison is exact down to the sign of zero: "-0.000" and "0.000" are different text, so
  // reordering the arithmetic can break this test without changing the camera's pose.
  cam.elevation = 0;
  // Looking along +X from (-2, 0, 0): right is -Y, up is +Z.
  EXPECT_EQ(camera_to_string(nullptr, &cam),
            "<camera pos=\"-2.000 0.000 0.000\" xyaxes=\"0.000 -1.000 0.000 -0.000 -0.000 "
            "1.000\"/>\n");
}

TEST(CameraToString, HugeNumbersNeverOverflow) {
  kvvCamera cam;
  kvv_defaultCamera(&cam);
  // Printed in full with three decimals, 1e300 has 301 digits before the point and 1e308 has 309,
  // so the position alone takes more than 900 characters. A fixed buffer sized for ordinary
  // numbers would cut the text or overflow.
  cam.lookat[0] = 1e300;
  cam.lookat[1] = -1e300;
  cam.lookat[2] = 1e308;
  // With distance 0 the camera sits at the look-at point, so the huge numbers reach the position
  // unchanged.
  cam.distance = 0;
  std::string text = camera_to_string(nullptr, &cam);
  EXPECT_GT(text.size(), 900u);
  EXPECT_EQ(text.rfind("<camera pos=\"1", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 4), "\"/>\n");
  EXPECT_NE(text.find(" xyaxes=\""), std::string::npos);
  // The string must end where its text ends; a zero byte inside would mean that its length came
  // from a buffer.
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
    kvv_defaultOption(&opt_);
    m_ = TwoCameras();
    d_.reset(kv_makeData(m_.get()));
    kv_forward(m_.get(), d_.get());
    kvv_defaultFreeCamera(m_.get(), &cam_);
    // One callback draws every frame of these tests, including those run inside Click and
    // FindHover, so the rectangles, counters and stack sizes describe the latest frame.
    draw_ = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(500, 300));
      ImGui::Begin("Toolbar");
      before_ = kinevo::testing::StackSizes::Capture();
      if (label_selection_gui(&opt_)) label_changes_++;
      // ImGui reports the rectangle of the last item, so this must directly follow the label
      // combo, before anything else is drawn.
      label_rect_ = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::SameLine();
      if (frame_selection_gui(&opt_)) frame_changes_++;
      ImGui::SameLine();
      if (camera_selection_gui(m_.get(), d_.get(), &cam_, &camera_index_)) camera_changes_++;
      camera_rect_ = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      // Equal sizes before and after mean that the three selectors popped everything they pushed.
      after_ = kinevo::testing::StackSizes::Capture();
      ImGui::End();
    };
  }
  // Clicks the entry `name` of the open combo popup; camera entries sit in an identifier scope of
  // their index.
  void ClickEntry(const char* name, std::optional<int> scope = std::nullopt) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty()) << "no combo open";
    ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    // Rebuilds the entry's ImGui identifier: the popup window's ID is the seed, an integer scope
    // is hashed in first as PushID(int) does, then the label. The order matters, since each hash
    // seeds the next.
    ImGuiID seed = popup->ID;
    if (scope) seed = ImHashData(&*scope, sizeof(int), seed);
    ImGuiID id = ImHashStr(name, 0, seed);
    // Looks for the entry in a strip 10 pixels wide along the popup's left edge, over its full
    // height.
    auto pos = kinevo::testing::FindHover(
        ui_, draw_, id, popup->Pos, ImVec2(popup->Pos.x + 10, popup->Pos.y + popup->Size.y), 2);
    ASSERT_TRUE(pos.has_value()) << name;
    kinevo::testing::Click(ui_, draw_, ImVec2(pos->x + 5, pos->y));
  }

  HeadlessImGui ui_;
  kvvOption opt_;
  ModelPtr m_;
  DataPtr d_;
  kvvCamera cam_;
  int32_t camera_index_ = kTumbleCameraIndex;
  int label_changes_ = 0, frame_changes_ = 0, camera_changes_ = 0;
  ImRect label_rect_, camera_rect_;
  kinevo::testing::StackSizes before_, after_;
  kinevo::testing::DrawFn draw_;
};

TEST_F(Menus, ChoosingALabelKind) {
  RunFrame(ui_, draw_);
  EXPECT_EQ(before_, after_);
  kinevo::testing::Click(ui_, draw_, label_rect_.GetCenter());
  // Draws the popup that the click opened, before the picture is saved and its entries are
  // searched.
  RunFrame(ui_, draw_);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/label_combo_open.png");
  ClickEntry("Geom");
  EXPECT_EQ(opt_.label, kvLABEL_GEOM);
  EXPECT_EQ(label_changes_, 1);
  EXPECT_EQ(frame_changes_, 0);
  EXPECT_EQ(before_, after_);
}

TEST_F(Menus, KindsOutsideTheTablesDrawWithoutReadingPastThem) {
  opt_.label = 400;
  opt_.frame = -3;
  RunFrame(ui_, draw_);
  EXPECT_EQ(before_, after_);
  EXPECT_EQ(label_changes_, 0);
}

TEST_F(Menus, ChoosingAModelCameraAndBack) {
  RunFrame(ui_, draw_);
  kinevo::testing::Click(ui_, draw_, camera_rect_.GetCenter());
  RunFrame(ui_, draw_);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/camera_combo_open.png");
  // The second camera has no name, so its entry is found by the label "Unnamed" in the scope of
  // index 1. The special cameras are scoped by their negative indexes in the same way.
  ClickEntry("Unnamed", 1);
  EXPECT_EQ(camera_index_, 1);
  EXPECT_EQ(cam_.type, kvCAMERA_FIXED);
  EXPECT_EQ(cam_.fixedcamid, 1);
  EXPECT_EQ(camera_changes_, 1);
  kinevo::testing::Click(ui_, draw_, camera_rect_.GetCenter());
  RunFrame(ui_, draw_);
  ClickEntry("Free: wasd", -2);
  EXPECT_EQ(camera_index_, kFreeCameraIndex);
  EXPECT_EQ(cam_.type, kvCAMERA_FREE);
  // The wasd camera sets its own distance, as in the ApplyCameraIndex table.
  EXPECT_EQ(cam_.distance, 2.0);
  EXPECT_EQ(before_, after_);
}

TEST_F(Menus, CopyButtonPutsTheCameraOnTheClipboard) {
  ImRect copy_rect;
  auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(500, 300));
    ImGui::Begin("Toolbar");
    camera_selection_gui(m_.get(), d_.get(), &cam_, &camera_index_);
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    // The copy button is the first item in this window, a square of one frame height at the
    // content's start. That is why this test draws the camera selector alone and not through
    // draw_, where other combos come first.
    copy_rect =
        ImRect(w->DC.CursorStartPos, ImVec2(w->DC.CursorStartPos.x + ImGui::GetFrameHeight(),
                                            w->DC.CursorStartPos.y + ImGui::GetFrameHeight()));
    ImGui::End();
  };
  RunFrame(ui_, draw);
  // Emptied first, so that text found later can only come from the click.
  ImGui::SetClipboardText("");
  kinevo::testing::Click(ui_, draw, copy_rect.GetCenter());
  std::string text = ImGui::GetClipboardText();
  EXPECT_EQ(text, camera_to_string(d_.get(), &cam_));
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace kinevo::studio
