// Camera motion for the Studio's viewport: named motions, this frame's mouse drags and wheel, and
// the fly keys. Everything works in place on the engine's abstract camera through kvv_moveCamera.
#pragma once

#include <kinevo/kinevo.h>

#include <cstdint>

namespace kinevo::studio {

enum class CameraMotion : int32_t {
  ZOOM = 0,
  ORBIT = 1,
  TRUCK_PEDESTAL = 2,
  TRUCK_DOLLY = 3,
  PAN_TILT = 4,
  PLANAR_MOVE_H = 5,
  PLANAR_MOVE_V = 6,
};

// The slowest fly speed: the speed while no fly key is held, and the step by which it grows.
inline constexpr float kMinFlySpeed = 0.001f;

// One frame's camera-relevant input.
struct CameraInput {
  float dx = 0;     // mouse movement over the display width
  float dy = 0;     // mouse movement over the display height
  float wheel = 0;  // vertical wheel amount
  // Per button: bit 0 held down, bit 1 pressed this frame, bit 2 released this frame after a
  // press that the interface left alone (outside its windows).
  int left = 0;
  int right = 0;
  int middle = 0;
  bool ctrl = false;
  bool shift = false;
  int strafe = 0;              // -1 A, +1 D
  int forward = 0;             // +1 W, -1 S
  int lift = 0;                // +1 Q, -1 E
  bool mouse_free = false;     // the display has a size and the interface leaves the mouse alone
  bool keyboard_free = false;  // the interface leaves the keyboard alone
};

// This frame's input from the current Dear ImGui context; all zero without one.
CameraInput CaptureCameraInput();

// Moves `cam` by `motion` (the data is not used). Values outside the enumeration do nothing.
void MoveCamera(const kvModel* m, const kvData* d, kvvCamera* cam, CameraMotion motion, double dx,
                double dy);

// Rotates, zooms and moves `cam` from the mouse, as the Studio's viewport does. `fly` selects the
// fly camera's mapping (pan and tilt, no zoom). Returns whether any move was made.
bool MoveCameraWithMouse(const kvModel* m, kvvCamera* cam, bool fly, const CameraInput& input);

struct FlyStep {
  bool moved = false;
  float speed = kMinFlySpeed;  // the speed for the next frame
};

// Flies `cam` with the WASD/QE keys of `input` at `speed`, which grows by kMinFlySpeed per frame
// up to 0.01 (0.1 with Shift) and falls back to kMinFlySpeed when no key is held.
FlyStep MoveCameraWithKeys(const kvModel* m, kvvCamera* cam, float speed, const CameraInput& input);

}  // namespace kinevo::studio
