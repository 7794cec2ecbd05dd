/*
 * Checks the view gizmo in two stages: its pure functions for bubble placement, click targets and
 * easing, then view_gizmo_gui itself under injected mouse input. The GizmoGui fixture owns the
 * camera, camera index and transition, and its draw_ callback hands the same objects to every
 * frame, so a test runs frames and then reads the effect from those fields. Mouse targets on
 * bubbles are computed with GizmoBubbles from the current camera, so they hold only until the view
 * turns. Frames last 1/60 s, which makes the length of an animation countable.
 */
#include "studio/ux/view_gizmo.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <kinevo/kv_owners.h>

#include "studio/ux/assets.h"
#include "studio/ux/studio_fonts.h"
#include "tests/studio/ux/stack_sizes.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

// Starts from the default camera so that only the two angles, in degrees, differ between cases.
void Frame(double azimuth, double elevation, double forward[3], double up[3], double right[3]) {
  kvvCamera cam;
  kvv_defaultCamera(&cam);
  cam.azimuth = azimuth;
  cam.elevation = elevation;
  kvv_cameraFrame(nullptr, forward, up, right, nullptr, &cam);
}

TEST(ViewGizmo, BubblesAreSortedBackToFront) {
  double f[3], u[3], r[3];
  Frame(90, -90, f, u, r);  // looking along -Z
  auto bubbles = GizmoBubbles(f, u, r, 100, 100, 40);
  EXPECT_EQ(bubbles.front().axis, 2);
  EXPECT_EQ(bubbles.front().sign, -1) << "-Z points away from the viewer: drawn first";
  EXPECT_EQ(bubbles.back().axis, 2);
  EXPECT_EQ(bubbles.back().sign, 1) << "+Z is nearest: drawn last";
  // Depth grows away from the viewer. Ties are allowed, since bubbles on axes perpendicular to the
  // view direction can be equally far.
  for (size_t i = 1; i < bubbles.size(); i++) EXPECT_GE(bubbles[i - 1].depth, bubbles[i].depth);
  // Looking along +X with Z up: +Z is straight above the centre, +Y to the left.
  Frame(0, 0, f, u, r);
  for (const GizmoBubble& b : GizmoBubbles(f, u, r, 100, 100, 40)) {
    if (b.sign < 0) continue;
    // Screen y grows downwards: 40 px above a centre at 100 is 60.
    if (b.axis == 2) EXPECT_NEAR(b.y, 60, 1e-4);
    if (b.axis == 1) EXPECT_NEAR(b.x, 60, 1e-4);
  }
}

TEST(ViewGizmo, ClickTargets) {
  struct Case {
    const char* name;
    double azimuth, elevation;  // the camera before the click
    int axis, sign;
    double target_azimuth, target_elevation;
  };
  // Azimuth 0 looks along +X, so a click on +X asks for the view from that side back to the
  // centre, azimuth 180. When the camera already looks that way, the same click gives the opposite
  // view, 0. Elevation -90 looks straight down, which is why +Z leads there and -Z to 90.
  const Case cases[] = {
      {"+X", 90, -30, 0, 1, 180, 0},
      {"+X while looking along -X turns around", 180, 0, 0, 1, 0, 0},
      {"-X", 90, -30, 0, -1, 0, 0},
      {"+Y", 0, -30, 1, 1, -90, 0},
      {"+Z", 90, -30, 2, 1, 90, -90},
      {"-Z", 90, -30, 2, -1, -90, 90},
  };
  for (const Case& c : cases) {
    double f[3], u[3], r[3];
    Frame(c.azimuth, c.elevation, f, u, r);
    ViewAngles t = GizmoClickTarget(f, c.axis, c.sign);
    EXPECT_NEAR(t.azimuth, c.target_azimuth, 1e-9) << c.name;
    EXPECT_NEAR(t.elevation, c.target_elevation, 1e-9) << c.name;
  }
}

TEST(ViewGizmo, TransitionEasesTheShortWayAndEnds) {
  ViewTransition t;
  double az = 0, el = 0;
  EXPECT_FALSE(AdvanceViewTransition(t, 1.0, &az, &el)) << "idle";
  // From 170 to -170 is 20 degrees through 180 but 340 through 0. The short way treats the target
  // as 190, so the halfway azimuth is 180, while the elevation is halfway from 0 to 30 at 15.
  t = {10.0, 170, 0, -170, 30};
  EXPECT_TRUE(AdvanceViewTransition(t, 10.0, &az, &el));
  EXPECT_DOUBLE_EQ(az, 170);
  EXPECT_TRUE(AdvanceViewTransition(t, 10.125, &az, &el));  // u = 0.5, k = 0.5
  EXPECT_NEAR(az, 180, 1e-9) << "through 180, not through 0";
  EXPECT_NEAR(el, 15, 1e-9);
  EXPECT_EQ(t.start_time, 10.0);
  // This time is past the end at 10.25. The call still returns true because it delivers the final
  // angles, and it marks the transition idle by setting start_time to -1; only the next call
  // returns false.
  EXPECT_TRUE(AdvanceViewTransition(t, 10.3, &az, &el));
  EXPECT_NEAR(az, 190, 1e-9);  // -170 reached as 190
  EXPECT_NEAR(el, 30, 1e-9);
  EXPECT_EQ(t.start_time, -1) << "finished";
  EXPECT_FALSE(AdvanceViewTransition(t, 10.4, &az, &el));
}

// Fixture with the smallest model the tests need: one body, and one camera so that a fixed camera
// can be selected.
class GizmoGui : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStudioFonts([](std::string_view name) { return ReadAssetFile(KV_ASSETS_DIR, name); });
    kvModel counts;
    std::memset(&counts, 0, sizeof(counts));
    counts.nbody = 1;
    counts.ncam = 1;
    char error[128];
    m_.reset(kv_makeModel(&counts, error, sizeof(error)));
    ASSERT_TRUE(m_);
    // These defaults differ from the 90 and -30 given to cam_ below, so a test can tell which view
    // an orbit started from: 10 px of drag ends at 56 from the default but at 86 from cam_.
    m_->vis.global.azimuth = 60;
    m_->vis.global.elevation = -20;
    d_.reset(kv_makeData(m_.get()));
    kvv_defaultFreeCamera(m_.get(), &cam_);
    cam_.azimuth = 90;
    cam_.elevation = -30;
    draw_ = [this] {
      // changed_ holds the result of the last frame only; changes_ adds up over frames until a
      // test resets it.
      changed_ = view_gizmo_gui(m_.get(), d_.get(), &cam_, &camera_index_, &transition_, &rect_);
      if (changed_) changes_++;
    };
  }
  // The gizmo's centre for the 800 x 600 workspace at scale 1: e = 49, 8 px inside the corner.
  ImVec2 Centre() const { return ImVec2(800 - 8 - 49, 8 + 49); }
  // Uses cam_ as it is now. The radius 40 has to agree with the one the gizmo draws with at scale
  // 1, or the mouse would miss the bubble. An unknown axis or sign gives the screen corner,
  // outside the gizmo.
  ImVec2 BubbleAt(int axis, int sign) const {
    double f[3], u[3], r[3];
    kvv_cameraFrame(nullptr, f, u, r, d_.get(), &cam_);
    for (const GizmoBubble& b : GizmoBubbles(f, u, r, Centre().x, Centre().y, 40)) {
      if (b.axis == axis && b.sign == sign) return ImVec2(b.x, b.y);
    }
    return ImVec2(0, 0);
  }

  // Constructed with the fixture, so an ImGui context is already current when SetUp loads the
  // fonts.
  HeadlessImGui ui_;
  ModelPtr m_;
  // Declared after the model so that it is destroyed before it.
  DataPtr d_;
  kvvCamera cam_;
  int32_t camera_index_ = kTumbleCameraIndex;
  ViewTransition transition_;
  WorkspaceRect rect_{0, 0, 800, 600};
  bool changed_ = false;
  int changes_ = 0;
  kinevo::testing::DrawFn draw_;
};

TEST_F(GizmoGui, WithoutModelOrDataNothingHappens) {
  RunFrame(ui_, [&] {
    EXPECT_FALSE(view_gizmo_gui(nullptr, d_.get(), &cam_, &camera_index_, &transition_, &rect_));
    EXPECT_FALSE(view_gizmo_gui(m_.get(), nullptr, &cam_, &camera_index_, &transition_, &rect_));
  });
  // No window may exist at all, so the function has to return before it begins one.
  EXPECT_EQ(ImGui::FindWindowByName("##ViewGizmo"), nullptr);
}

TEST_F(GizmoGui, DrawsWithBalancedStacksAndAHoverTooltip) {
  kinevo::testing::StackSizes before, after;
  ImGui::GetIO().AddMousePosEvent(BubbleAt(0, 1).x, BubbleAt(0, 1).y);
  // ImGui finds the hovered window among those of the previous frame, so the first frame cannot
  // show a tooltip yet.
  for (int i = 0; i < 3; i++) {
    RunFrame(ui_, [&] {
      before = kinevo::testing::StackSizes::Capture();
      draw_();
      after = kinevo::testing::StackSizes::Capture();
    });
  }
  EXPECT_EQ(before, after);
  EXPECT_EQ(changes_, 0) << "hovering changes nothing";
  ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
  ASSERT_NE(tooltip, nullptr);
  EXPECT_TRUE(tooltip->Active || tooltip->WasActive);
  ImGuiWindow* gizmo = ImGui::FindWindowByName("##ViewGizmo");
  ASSERT_NE(gizmo, nullptr);
  // The right edge lies 8 px inside the 800 px workspace, and the width is twice the half size of
  // 49.
  EXPECT_NEAR(gizmo->Pos.x + gizmo->Size.x, 792, 0.5);
  EXPECT_NEAR(gizmo->Pos.y, 8, 0.5);
  EXPECT_NEAR(gizmo->Size.x, 98, 0.5);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/view_gizmo_hover.png");
}

TEST_F(GizmoGui, DragOrbitsFromTheDefaultFreeViewOfAFixedCamera) {
  cam_.type = kvCAMERA_FIXED;
  cam_.fixedcamid = 0;
  camera_index_ = 0;
  transition_.start_time = 5;  // a running transition is cancelled by the drag
  ImGuiIO& io = ImGui::GetIO();
  ImVec2 c(Centre().x + 20, Centre().y + 30);  // inside the gizmo, away from the bubbles' centres
  io.AddMousePosEvent(c.x, c.y);
  RunFrame(ui_, draw_);
  io.AddMouseButtonEvent(0, true);
  RunFrame(ui_, draw_);
  changes_ = 0;
  transition_.start_time = -1;
  io.AddMousePosEvent(c.x + 10, c.y);
  RunFrame(ui_, draw_);
  EXPECT_TRUE(changed_);
  EXPECT_EQ(camera_index_, kTumbleCameraIndex);
  EXPECT_EQ(cam_.type, kvCAMERA_FREE);
  EXPECT_EQ(cam_.fixedcamid, -1);
  EXPECT_NEAR(cam_.azimuth, 60 - 4, 1e-4) << "10 px right turns by -4 degrees from the default";
  RunFrame(ui_, draw_);
  EXPECT_FALSE(changed_) << "no movement, no change";
  // At 0.4 degrees per pixel this asks for 400 degrees downwards, far past the limit. The mouse is
  // also well outside the gizmo, so the drag must keep following it there.
  io.AddMousePosEvent(c.x + 10, c.y + 1000);
  RunFrame(ui_, draw_);
  EXPECT_TRUE(changed_);
  EXPECT_EQ(cam_.elevation, -90) << "clamped";
  io.AddMouseButtonEvent(0, false);
  RunFrame(ui_, draw_);
  EXPECT_EQ(transition_.start_time, -1) << "a released drag is not a click";
}

TEST_F(GizmoGui, ADragsLastMoveArrivingWithItsReleaseStillOrbits) {
  // A slow frame gets the drag's last move and the release together: the move was made with the
  // button down and belongs to the drag.
  ImGuiIO& io = ImGui::GetIO();
  ImVec2 c(Centre().x + 20, Centre().y + 30);
  io.AddMousePosEvent(c.x, c.y);
  RunFrame(ui_, draw_);
  io.AddMouseButtonEvent(0, true);
  RunFrame(ui_, draw_);
  io.AddMousePosEvent(c.x + 10, c.y);
  RunFrame(ui_, draw_);
  EXPECT_NEAR(cam_.azimuth, 90 - 4, 1e-4);
  io.AddMousePosEvent(c.x + 25, c.y + 5);
  io.AddMouseButtonEvent(0, false);
  RunFrame(ui_, draw_);
  // ImGui may spread queued events over several frames. These two assertions establish that the
  // move and the release were applied together, without which the checks below would not cover the
  // case.
  ASSERT_FALSE(io.MouseDown[0]) << "the move and the release came in one frame";
  ASSERT_EQ(io.MousePos.x, c.x + 25);
  EXPECT_TRUE(changed_);
  // Measured from the start of the drag: 25 px right gives -10 degrees in total, of which the
  // earlier 10 px already gave -4.
  EXPECT_NEAR(cam_.azimuth, 90 - 0.4 * 25, 1e-4) << "the whole drag turns the view";
  EXPECT_NEAR(cam_.elevation, -30 - 0.4 * 5, 1e-4);
  EXPECT_EQ(transition_.start_time, -1) << "a released drag is not a click";
  RunFrame(ui_, draw_);
  EXPECT_FALSE(changed_);
}

TEST_F(GizmoGui, ClickAnimatesToTheAxisView) {
  ImVec2 x = BubbleAt(0, 1);
  kinevo::testing::Click(ui_, draw_, x);
  EXPECT_GE(transition_.start_time, 0) << "the click started a transition";
  EXPECT_TRUE(changed_);
  EXPECT_EQ(transition_.target_azimuth, 180);
  EXPECT_EQ(transition_.target_elevation, 0);
  EXPECT_EQ(transition_.start_azimuth, 90);
  ImGui::GetIO().AddMousePosEvent(10, 500);  // away from the gizmo
  int frames = 0;
  changes_ = 0;
  // The frame limit ends the loop if the transition never finishes.
  while (transition_.start_time >= 0 && frames < 100) {
    RunFrame(ui_, draw_);
    frames++;
  }
  EXPECT_EQ(changes_, frames) << "every frame of the transition reports a change";
  // A quarter of a second at 60 frames per second is 15 frames; the tolerance covers the frames at
  // either end.
  EXPECT_NEAR(frames, 0.25 * 60, 2);
  EXPECT_NEAR(cam_.azimuth, 180, 1e-9);
  EXPECT_NEAR(cam_.elevation, 0, 1e-9);
  RunFrame(ui_, draw_);
  EXPECT_FALSE(changed_);
  ui_.SavePng(std::string(KV_TEST_OUTPUT_DIR) + "/view_gizmo_along_x.png");
}

}  // namespace
}  // namespace kinevo::studio
