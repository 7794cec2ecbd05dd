/*
 * Checks how mouse, wheel and key input turns into camera moves. The engine's test hook records
 * the camera calls made to it; TakeCalls drains that record, and the tests compare it with the
 * expected actions and displacements. The CameraMotionTest cases feed hand-built CameraInput
 * values to the move functions. The CaptureCameraInput tests queue Dear ImGui events, open a frame
 * and read the input from it, and some pass the result on to a move function. The record outlives
 * a single test, so it has to be empty before a move is checked.
 */
#include "studio/ux/interaction/camera_motion.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <kinevo/kvtest.h>

#include <string>
#include <vector>

#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

// Compared with exact equality on doubles. That works because 0.25 or 0.5 are exact in binary, and
// values such as 0.002f are widened from the same float on both sides.
struct Call {
  int action;
  double reldx, reldy;
  bool operator==(const Call& o) const {
    return action == o.action && reldx == o.reldx && reldy == o.reldy;
  }
};

// Lets GoogleTest print a failing list as (2, 0.5, 0) and so on instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "(" << c.action << ", " << c.reldx << ", " << c.reldy << ")";
}

// Copies the record in call order, then empties it, so the next TakeCalls holds only what was
// moved since. A second call for the same move returns an empty vector.
std::vector<Call> TakeCalls() {
  std::vector<Call> calls;
  for (int i = 0; i < kvtest_moveCameraCount(); i++) {
    Call c{};
    kvtest_moveCameraCall(i, &c.action, &c.reldx, &c.reldy);
    calls.push_back(c);
  }
  kvtest_moveCameraClear();
  return calls;
}

class CameraMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvv_defaultCamera(&cam_);
    kvtest_moveCameraClear();
  }
  void TearDown() override { kvtest_moveCameraClear(); }
  kvvCamera cam_;
};

TEST_F(CameraMotionTest, EachMotionMakesItsEngineCalls) {
  // The two values differ in size and sign, so a swapped or negated axis shows up.
  const double dx = 0.25, dy = -0.125;
  struct Case {
    CameraMotion motion;
    std::vector<Call> calls;
  };
  // ORBIT and PAN_TILT split into a horizontal call and then a vertical one; the others pass their
  // motion in one call. The cast 7 is a CameraMotion value, not the engine action 7 that
  // TRUCK_DOLLY leads to, and like -1 it must cause no call.
  const Case cases[] = {
      {CameraMotion::ZOOM, {{5, 0, dy}}},
      {CameraMotion::ORBIT, {{2, dx, 0}, {1, 0, dy}}},
      {CameraMotion::TRUCK_PEDESTAL, {{6, dx, dy}}},
      {CameraMotion::TRUCK_DOLLY, {{7, dx, dy}}},
      {CameraMotion::PAN_TILT, {{9, dx, 0}, {8, 0, dy}}},
      {CameraMotion::PLANAR_MOVE_H, {{4, dx, dy}}},
      {CameraMotion::PLANAR_MOVE_V, {{3, dx, dy}}},
      {static_cast<CameraMotion>(7), {}},
      {static_cast<CameraMotion>(-1), {}},
  };
  for (const Case& c : cases) {
    MoveCamera(nullptr, nullptr, &cam_, c.motion, dx, dy);
    EXPECT_EQ(TakeCalls(), c.calls) << "motion " << static_cast<int>(c.motion);
  }
}

TEST_F(CameraMotionTest, MouseMapping) {
  // Starts from a free mouse and keyboard and a motion of (0.5, 0.25), then lets the case change
  // fields, so each row states only what differs.
  auto input = [](auto edit) {
    CameraInput in;
    in.mouse_free = true;
    in.keyboard_free = true;
    in.dx = 0.5f;
    in.dy = 0.25f;
    edit(in);
    return in;
  };
  struct Case {
    const char* name;
    CameraInput in;
    bool fly;
    bool moved;
    std::vector<Call> calls;
  };
  // Button values are bit sets: 1 held, 2 pressed this frame, 4 released this frame. Motion counts
  // as a drag for 1 and 4, but not for 3 (held and just pressed) or 2.
  const Case cases[] = {
      {"left rotates",
       input([](CameraInput& i) { i.left = 1; }),
       false,
       true,
       {{2, 0.5, 0}, {1, 0, 0.25}}},
      {"left in fly mode pans and tilts",
       input([](CameraInput& i) { i.left = 1; }),
       true,
       true,
       {{9, 0.5, 0}, {8, 0, 0.25}}},
      {"middle zooms", input([](CameraInput& i) { i.middle = 1; }), false, true, {{5, 0, 0.25}}},
      {"middle does nothing in fly mode",
       input([](CameraInput& i) { i.middle = 1; }),
       true,
       false,
       {}},
      {"right moves vertically",
       input([](CameraInput& i) { i.right = 1; }),
       false,
       true,
       {{3, 0.5, 0.25}}},
      {"right with shift moves horizontally",
       input([](CameraInput& i) {
         i.right = 1;
         i.shift = true;
       }),
       false,
       true,
       {{4, 0.5, 0.25}}},
      {"left and right rotate, then move",
       input([](CameraInput& i) {
         // Both drags use the same motion, and the comparison is ordered: the left button's calls
         // 2 and 1 come before the right button's call 3.
         i.left = 1;
         i.right = 1;
       }),
       false,
       true,
       {{2, 0.5, 0}, {1, 0, 0.25}, {3, 0.5, 0.25}}},
      {"released this frame after a drag outside the interface: its motion still rotates",
       input([](CameraInput& i) { i.left = 4; }),
       false,
       true,
       {{2, 0.5, 0}, {1, 0, 0.25}}},
      {"pressed this frame: its motion came before the press",
       input([](CameraInput& i) { i.left = 3; }),
       false,
       false,
       {}},
      {"pressed without held is not a drag",
       input([](CameraInput& i) { i.left = 2; }),
       false,
       false,
       {}},
      {"no motion, no drag",
       input([](CameraInput& i) {
         i.left = 1;
         i.dx = i.dy = 0;
       }),
       false,
       false,
       {}},
      {"ctrl blocks drags but not the wheel",
       input([](CameraInput& i) {
         // With the drag blocked only the wheel's call is left: 1 / -50, worked out in single
         // precision to equal the recorded value exactly.
         i.left = 1;
         i.ctrl = true;
         i.wheel = 1;
       }),
       false,
       true,
       {{5, 0, 1.0f / -50.0f}}},
      {"wheel in fly mode does nothing",
       input([](CameraInput& i) { i.wheel = 1; }),
       true,
       false,
       {}},
      {"interface wants the mouse",
       input([](CameraInput& i) {
         i.left = 1;
         i.wheel = 1;
         i.mouse_free = false;
       }),
       false,
       false,
       {}},
  };
  for (const Case& c : cases) {
    // The return value has to agree with the record: it is true in just those cases that list
    // calls.
    EXPECT_EQ(MoveCameraWithMouse(nullptr, &cam_, c.fly, c.in), c.moved) << c.name;
    EXPECT_EQ(TakeCalls(), c.calls) << c.name;
  }
  // A wheel step of +1 zooms by -0.02.
  CameraInput wheel;
  wheel.mouse_free = true;
  wheel.wheel = 1;
  MoveCameraWithMouse(nullptr, &cam_, false, wheel);
  std::vector<Call> calls = TakeCalls();
  // ASSERT stops the test here, because the next line indexes calls[0].
  ASSERT_EQ(calls.size(), 1u);
  // The tolerance is needed because -0.02 in single precision is about 4.5e-10 away from the
  // double.
  EXPECT_NEAR(calls[0].reldy, -0.02, 1e-9);
}

TEST_F(CameraMotionTest, FlyKeysAndTheirSpeed) {
  struct Case {
    const char* name;
    int strafe, forward, lift;
    bool shift, keyboard_free;
    float speed;
    FlyStep expected;
    std::vector<Call> calls;
  };
  // A move uses the speed passed in; the returned speed is the one for the next step. It grows by
  // 0.001 and is cut to 0.01 unless shift is held: 0.0095 moves by 0.0095 and returns 0.01, while
  // 0.05 with shift returns 0.051. Without a usable key it drops to 0.001. Strafe and forward
  // share one call of action 7, and lift gets its own call of action 6 after it.
  const Case cases[] = {
      {"no key", 0, 0, 0, false, true, 0.05f, {false, 0.001f}, {}},
      {"keyboard taken", 0, 1, 0, false, false, 0.05f, {false, 0.001f}, {}},
      {"W below the cap", 0, 1, 0, false, true, 0.0095f, {true, 0.01f}, {{7, 0, 0.0095f}}},
      {"W above the cap", 0, 1, 0, false, true, 0.05f, {true, 0.01f}, {{7, 0, 0.05f}}},
      {"W with shift", 0, 1, 0, true, true, 0.05f, {true, 0.051f}, {{7, 0, 0.05f}}},
      {"Q only lifts", 0, 0, 1, false, true, 0.004f, {true, 0.004f + 0.001f}, {{6, 0, 0.004f}}},
      {"D and Q: action 7 before 6",
       1,
       0,
       1,
       false,
       true,
       0.002f,
       {true, 0.002f + 0.001f},
       {{7, 0.002f, 0}, {6, 0, 0.002f}}},
      {"A, S and E",
       -1,
       -1,
       -1,
       false,
       true,
       0.002f,
       {true, 0.002f + 0.001f},
       {{7, -0.002f, -0.002f}, {6, 0, -0.002f}}},
  };
  for (const Case& c : cases) {
    CameraInput in;
    in.strafe = c.strafe;
    in.forward = c.forward;
    in.lift = c.lift;
    in.shift = c.shift;
    in.keyboard_free = c.keyboard_free;
    FlyStep step = MoveCameraWithKeys(nullptr, &cam_, c.speed, in);
    EXPECT_EQ(step.moved, c.expected.moved) << c.name;
    EXPECT_EQ(step.speed, c.expected.speed) << c.name;  // single precision, exactly
    EXPECT_EQ(TakeCalls(), c.calls) << c.name;
  }
}

TEST(CaptureCameraInput, WithoutAContextEverythingIsZero) {
  // Keeps whichever context is current, possibly none, and puts it back right after the capture,
  // so later tests find it unchanged.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(nullptr);
  CameraInput in = CaptureCameraInput();
  ImGui::SetCurrentContext(previous);
  EXPECT_EQ(in.dx, 0);
  EXPECT_EQ(in.left, 0);
  EXPECT_FALSE(in.mouse_free);
  EXPECT_FALSE(in.keyboard_free);
}

TEST(CaptureCameraInput, ReadsKeysButtonsAndMouseMotion) {
  kinevo::testing::HeadlessImGui ui;
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigInputTrickleEventQueue = false;  // every event below lands in the same frame
  io.AddMousePosEvent(100, 100);
  // Dear ImGui derives motion from the previous frame's position, so this frame must run first to
  // make (100, 100) the starting point.
  kinevo::testing::RunFrame(ui, nullptr);
  io.AddMousePosEvent(180, 130);
  io.AddMouseButtonEvent(ImGuiMouseButton_Right, true);
  io.AddMouseWheelEvent(0, 2);
  io.AddKeyEvent(ImGuiKey_A, true);
  io.AddKeyEvent(ImGuiKey_D, true);
  io.AddKeyEvent(ImGuiKey_S, true);
  io.AddKeyEvent(ImGuiKey_E, true);
  io.AddKeyEvent(ImGuiMod_Shift, true);
  ui.NewFrame();
  // The capture has to come after NewFrame, which applies the queued events, and before the frame
  // ends, when Dear ImGui clears the wheel.
  CameraInput in = CaptureCameraInput();
  ui.EndFrame();
  // Motion is a fraction of the display size: 180 - 100 = 80 pixels of 800 gives 0.1, and 30 of
  // 600 gives 0.05.
  EXPECT_FLOAT_EQ(in.dx, 80.0f / 800);
  EXPECT_FLOAT_EQ(in.dy, 30.0f / 600);
  EXPECT_EQ(in.wheel, 2);
  EXPECT_EQ(in.right, 3) << "held and pressed this frame";
  EXPECT_EQ(in.left, 0);
  EXPECT_EQ(in.strafe, -1) << "A wins over D";
  EXPECT_EQ(in.forward, -1);
  EXPECT_EQ(in.lift, -1);
  EXPECT_TRUE(in.shift);
  EXPECT_FALSE(in.ctrl);
  EXPECT_TRUE(in.mouse_free);
  EXPECT_TRUE(in.keyboard_free);
}

// A drag's last move and its release queued for one frame, as a slow frame gets a browser's
// snapshots: Dear ImGui hands the frame the move and the release together, and the move was made
// with the button down. Only a drag that began outside the interface's windows moves the camera.
TEST(CaptureCameraInput, ADragsLastMoveArrivesWithItsRelease) {
  kinevo::testing::HeadlessImGui ui;
  // Covers (0, 0) to (200, 200), so of the two starting points only (100, 100) lies on it. NoMove
  // keeps the window from following the drag.
  auto panel = [] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 200));
    ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoMove);
    ImGui::End();
  };
  struct Case {
    const char* name;
    ImVec2 start;
    int left;  // on the release frame
    bool moved;
  };
  const Case cases[] = {
      {"drag on the empty page", ImVec2(400, 300), 4, true},
      {"drag that began on a panel", ImVec2(100, 100), 0, false},
  };
  for (const Case& c : cases) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(c.start.x, c.start.y);
    // The panel must be drawn before the press, because Dear ImGui looks for the window under the
    // pointer at the start of a frame, among windows drawn earlier.
    kinevo::testing::RunFrame(ui, panel);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    kinevo::testing::RunFrame(ui, panel);
    io.AddMousePosEvent(c.start.x + 300, c.start.y + 10);
    kinevo::testing::RunFrame(ui, panel);
    // From (+300, +10) to (+380, +30) the last move is 80 by 20 pixels. The drag from the panel is
    // already outside it, at x = 400, so only the place where it began tells the two cases apart.
    io.AddMousePosEvent(c.start.x + 380, c.start.y + 30);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    ui.NewFrame();
    CameraInput in = CaptureCameraInput();
    panel();
    ui.EndFrame();
    EXPECT_FLOAT_EQ(in.dx, 80.0f / 800) << c.name;
    EXPECT_FLOAT_EQ(in.dy, 20.0f / 600) << c.name;
    EXPECT_EQ(in.left, c.left) << c.name;
    kvvCamera cam;
    kvv_defaultCamera(&cam);
    // There is no fixture here to empty the record, and the loop comes by once per case.
    kvtest_moveCameraClear();
    EXPECT_EQ(MoveCameraWithMouse(nullptr, &cam, false, in), c.moved) << c.name;
    EXPECT_EQ(TakeCalls().size(), c.moved ? 2u : 0u) << c.name;
  }
}

// A move and the press after it queued for one frame: the frame gets the move and the press, and
// the move was made with the button up. The drag starts with the next frame's motion.
TEST(CaptureCameraInput, AMoveQueuedBeforeAPressIsNoDrag) {
  kinevo::testing::HeadlessImGui ui;
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(400, 300);
  kinevo::testing::RunFrame(ui, nullptr);
  io.AddMousePosEvent(480, 320);
  io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
  // Input trickling is not switched off here, so Dear ImGui stops at a move that follows a press
  // and keeps it for the next frame. The first frame therefore sees 80 pixels, not 100.
  io.AddMousePosEvent(500, 320);
  ui.NewFrame();
  CameraInput in = CaptureCameraInput();
  ui.EndFrame();
  EXPECT_FLOAT_EQ(in.dx, 80.0f / 800);
  EXPECT_EQ(in.left, 3);
  kvvCamera cam;
  kvv_defaultCamera(&cam);
  kvtest_moveCameraClear();
  EXPECT_FALSE(MoveCameraWithMouse(nullptr, &cam, false, in));
  EXPECT_TRUE(TakeCalls().empty());
  ui.NewFrame();  // the move queued after the press
  in = CaptureCameraInput();
  ui.EndFrame();
  EXPECT_FLOAT_EQ(in.dx, 20.0f / 800);
  EXPECT_EQ(in.left, 1);
  EXPECT_TRUE(MoveCameraWithMouse(nullptr, &cam, false, in));
  // Two calls although the vertical motion is 0: a rotation makes both of its calls as soon as
  // there is motion at all.
  EXPECT_EQ(TakeCalls().size(), 2u);
}

TEST(CaptureCameraInput, AFocusedTextFieldTakesTheKeyboard) {
  kinevo::testing::HeadlessImGui ui;
  char text[16] = "";
  auto draw = [&] {
    ImGui::Begin("Form");
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##field", text, sizeof(text));
    ImGui::End();
  };
  // Focus requested while drawing one frame reaches the field in a later one, and Dear ImGui
  // updates its keyboard claim at the start of a frame. The extra frames let both settle before W
  // goes down.
  for (int i = 0; i < 3; i++) kinevo::testing::RunFrame(ui, draw);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_W, true);
  ui.NewFrame();
  CameraInput in = CaptureCameraInput();
  draw();
  ui.EndFrame();
  // The key is still reported although the field has the keyboard; MoveCameraWithKeys refuses it
  // because of keyboard_free, and the speed falls back from 0.05 to the minimum.
  EXPECT_EQ(in.forward, 1);
  EXPECT_FALSE(in.keyboard_free);
  kvvCamera cam;
  kvv_defaultCamera(&cam);
  kvtest_moveCameraClear();
  FlyStep step = MoveCameraWithKeys(nullptr, &cam, 0.05f, in);
  EXPECT_FALSE(step.moved);
  EXPECT_EQ(step.speed, kMinFlySpeed);
  EXPECT_EQ(kvtest_moveCameraCount(), 0);
}

}  // namespace
}  // namespace kinevo::studio
