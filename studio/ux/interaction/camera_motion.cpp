/*
 * Turns one frame of Dear ImGui input into moves of the engine's camera. CaptureCameraInput takes
 * a snapshot of the mouse and keys, and MoveCameraWithMouse and MoveCameraWithKeys work from that
 * snapshot alone, each giving up when the interface has claimed its device. MoveCamera stands
 * apart and applies a named motion with amounts the caller supplies. No state is held here between
 * frames.
 */
#include "studio/ux/interaction/camera_motion.h"

#include <imgui.h>

#include <algorithm>

namespace kinevo::studio {
namespace {

// The wheel amount is divided by this, so an amount of 1 becomes a zoom of 1 / -50 = -0.02.
constexpr float kWheelZoomDivisor = -50.0f;
constexpr float kFlySpeedCap = 0.01f;
constexpr float kFastFlySpeedCap = 0.1f;

// A click outside the interface's windows reads 3 on the frame of the press, 1 while held and 4 on
// release. A release whose press the interface took reads 0.
int ButtonState(int button) {
  const bool released_outside =
      ImGui::IsMouseReleased(button) && !ImGui::GetIO().MouseDownOwned[button];
  return (ImGui::IsMouseDown(button) ? 1 : 0) | (ImGui::IsMouseClicked(button) ? 2 : 0) |
         (released_outside ? 4 : 0);
}

// Whether the button was down while this frame's mouse motion was made. Dear ImGui's event queue
// hands a frame the motion that came before a button change and keeps the motion after it for
// the next frame: a drag's last move and its release, queued together (a browser's snapshots
// merged into one slow frame), arrive in one frame, and so do a move and the press after it.
// So: held but not pressed this frame, or released this frame.
bool DragButton(int state) {
  // Of the states 3, 1 and 4 that a click passes through, the 3 of the press frame is refused and
  // the other two count as dragging.
  return (state & 1 && !(state & 2)) || (state & 4);
}

// negative_first decides when both keys are held: A with D gives -1, S with W gives 1.
int KeyAxis(ImGuiKey negative, ImGuiKey positive, bool negative_first) {
  bool neg = ImGui::IsKeyDown(negative), pos = ImGui::IsKeyDown(positive);
  if (negative_first) return neg ? -1 : (pos ? 1 : 0);
  return pos ? 1 : (neg ? -1 : 0);
}

}  // namespace

CameraInput CaptureCameraInput() {
  CameraInput input;
  // GetIO needs a context, so this test has to come before it.
  if (ImGui::GetCurrentContext() == nullptr) return input;
  const ImGuiIO& io = ImGui::GetIO();
  bool has_size = io.DisplaySize.x > 0 && io.DisplaySize.y > 0;
  if (has_size) {
    // A move of 96 pixels on a display 1920 wide gives 0.05. The size test above keeps a zero size
    // from being a divisor.
    input.dx = io.MouseDelta.x / io.DisplaySize.x;
    input.dy = io.MouseDelta.y / io.DisplaySize.y;
  }
  input.wheel = io.MouseWheel;
  input.left = ButtonState(ImGuiMouseButton_Left);
  input.right = ButtonState(ImGuiMouseButton_Right);
  input.middle = ButtonState(ImGuiMouseButton_Middle);
  input.ctrl = io.KeyCtrl;
  input.shift = io.KeyShift;
  input.strafe = KeyAxis(ImGuiKey_A, ImGuiKey_D, true);
  input.forward = KeyAxis(ImGuiKey_S, ImGuiKey_W, false);
  input.lift = KeyAxis(ImGuiKey_E, ImGuiKey_Q, false);
  input.mouse_free = has_size && !io.WantCaptureMouse;
  input.keyboard_free = !io.WantCaptureKeyboard;
  return input;
}

// ORBIT and PAN_TILT take two engine calls, each given one axis and 0 for the other. ZOOM uses dy
// alone.
void MoveCamera(const kvModel* m, const kvData*, kvvCamera* cam, CameraMotion motion, double dx,
                double dy) {
  switch (motion) {
    case CameraMotion::ZOOM:
      kvv_moveCamera(m, kvMOUSE_ZOOM, 0, dy, cam);
      break;
    case CameraMotion::ORBIT:
      kvv_moveCamera(m, kvMOUSE_ROTATE_H, dx, 0, cam);
      kvv_moveCamera(m, kvMOUSE_ROTATE_V, 0, dy, cam);
      break;
    case CameraMotion::TRUCK_PEDESTAL:
      kvv_moveCamera(m, kvMOUSE_MOVE_V_REL, dx, dy, cam);
      break;
    case CameraMotion::TRUCK_DOLLY:
      kvv_moveCamera(m, kvMOUSE_MOVE_H_REL, dx, dy, cam);
      break;
    case CameraMotion::PAN_TILT:
      kvv_moveCamera(m, kvMOUSE_PAN, dx, 0, cam);
      kvv_moveCamera(m, kvMOUSE_TILT, 0, dy, cam);
      break;
    case CameraMotion::PLANAR_MOVE_H:
      kvv_moveCamera(m, kvMOUSE_MOVE_H, dx, dy, cam);
      break;
    case CameraMotion::PLANAR_MOVE_V:
      kvv_moveCamera(m, kvMOUSE_MOVE_V, dx, dy, cam);
      break;
  }
}

bool MoveCameraWithMouse(const kvModel* m, kvvCamera* cam, bool fly, const CameraInput& input) {
  if (!input.mouse_free) return false;
  bool moved = false;
  bool left = DragButton(input.left), right = DragButton(input.right);
  bool middle = DragButton(input.middle);
  // Ctrl turns off the drags but not the wheel below. Left takes precedence over middle, while
  // right is tested on its own and can add its move to either.
  if ((input.dx != 0 || input.dy != 0) && !input.ctrl && (left || right || middle)) {
    if (left) {
      kvv_moveCamera(m, fly ? kvMOUSE_PAN : kvMOUSE_ROTATE_H, input.dx, 0, cam);
      kvv_moveCamera(m, fly ? kvMOUSE_TILT : kvMOUSE_ROTATE_V, 0, input.dy, cam);
      moved = true;
    } else if (middle && !fly) {
      kvv_moveCamera(m, kvMOUSE_ZOOM, 0, input.dy, cam);
      moved = true;
    }
    if (right) {
      kvv_moveCamera(m, input.shift ? kvMOUSE_MOVE_H : kvMOUSE_MOVE_V, input.dx, input.dy, cam);
      moved = true;
    }
  }
  if (!fly && input.wheel != 0) {
    kvv_moveCamera(m, kvMOUSE_ZOOM, 0, input.wheel / kWheelZoomDivisor, cam);
    moved = true;
  }
  return moved;
}

// The caller has to pass the returned speed back in on the next frame, as it is not stored here.
FlyStep MoveCameraWithKeys(const kvModel* m, kvvCamera* cam, float speed,
                           const CameraInput& input) {
  if (!input.keyboard_free || (input.strafe == 0 && input.forward == 0 && input.lift == 0)) {
    return {false, kMinFlySpeed};
  }
  if (input.strafe != 0 || input.forward != 0) {
    float side = static_cast<float>(input.strafe) * speed;
    float ahead = static_cast<float>(input.forward) * speed;
    kvv_moveCamera(m, kvMOUSE_MOVE_H_REL, side, ahead, cam);
  }
  if (input.lift != 0) {
    float up = static_cast<float>(input.lift) * speed;
    kvv_moveCamera(m, kvMOUSE_MOVE_V_REL, 0, up, cam);
  }
  float cap = input.shift ? kFastFlySpeedCap : kFlySpeedCap;
  // From 0.001 the speed reaches the 0.01 cap after nine frames. Letting go of Shift at 0.05 gives
  // min(0.01, 0.051), so the speed drops to the lower cap at once.
  float next = speed + kMinFlySpeed;
  return {true, std::min(cap, next)};
}

}  // namespace kinevo::studio
