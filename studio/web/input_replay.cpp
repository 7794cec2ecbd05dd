#include "studio/web/input_replay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace kinevo::studio {
namespace {

// The bitmap's bit b is Dear ImGui key 512 + b for the keyboard and gamepad keys; the mouse keys
// that follow travel in the button and wheel fields instead.
static_assert(ImGuiKey_NamedKey_BEGIN == 512 && ImGuiKey_Tab == 512);
static_assert(ImGuiKey_GamepadRStickDown == 512 + kInputKeyBitCount - 1);
static_assert(ImGuiKey_MouseLeft == 512 + kInputKeyBitCount);

struct ModifierBit {
  int bit;
  ImGuiKey key;
};

constexpr ModifierBit kModifierBits[] = {
    {kInputModCtrlBit, ImGuiMod_Ctrl},
    {kInputModShiftBit, ImGuiMod_Shift},
    {kInputModAltBit, ImGuiMod_Alt},
    {kInputModSuperBit, ImGuiMod_Super},
};

constexpr int kMouseButtonCount = 5;

// Dear ImGui floors mouse coordinates through int. Farther out than this the mouse is off any
// viewport anyway (below -256000 Dear ImGui takes it as no mouse); the no-mouse value itself stays.
constexpr float kMouseCoordinateLimit = 1.0e6f;

// Finite is not enough for the wheel either: Dear ImGui rounds scroll positions through 64-bit
// integers. A thousand notches in one snapshot is far beyond any real wheel or touch pad.
constexpr float kWheelMovementLimit = 1000.0f;

float WheelMovement(float previous_total, float current_total) {
  return std::clamp(WheelDelta(previous_total, current_total), -kWheelMovementLimit,
                    kWheelMovementLimit);
}

float MouseCoordinate(float v) {
  if (v == kInputNoMouse) return v;
  return std::clamp(v, -kMouseCoordinateLimit, kMouseCoordinateLimit);
}

bool ButtonDown(const InputSnapshot& s, int button) {
  return (s.buttons >> button) & 1u;
}

void ApplyKey(ImGuiIO& io, ImGuiKey key, const InputSnapshot* previous,
              const InputSnapshot& current, int bit) {
  const bool down = current.KeyBit(bit);
  if (previous ? previous->KeyBit(bit) != down : down) {
    io.AddKeyAnalogEvent(key, down, down ? 1.0f : 0.0f);
  }
}

// Neutral, but for the wheel totals: a release never moves the wheel.
InputSnapshot ReleaseSnapshot(const InputSnapshot& previous) {
  InputSnapshot release;
  release.wheel_x = previous.wheel_x;
  release.wheel_y = previous.wheel_y;
  return release;
}

}  // namespace

void ApplyInputRecord(ImGuiIO& io, const InputSnapshot* previous, const InputSnapshot& current) {
  for (int bit = 0; bit < kInputKeyBitCount; ++bit) {
    ApplyKey(io, static_cast<ImGuiKey>(ImGuiKey_NamedKey_BEGIN + bit), previous, current, bit);
  }
  for (const ModifierBit& modifier : kModifierBits) {
    ApplyKey(io, modifier.key, previous, current, modifier.bit);
  }
  for (int button = 0; button < kMouseButtonCount; ++button) {
    const bool down = ButtonDown(current, button);
    if (previous ? ButtonDown(*previous, button) != down : down) {
      io.AddMouseButtonEvent(button, down);
    }
  }
  if (previous) {
    const float dx = WheelMovement(previous->wheel_x, current.wheel_x);
    const float dy = WheelMovement(previous->wheel_y, current.wheel_y);
    if (dx != 0.0f || dy != 0.0f) io.AddMouseWheelEvent(dx, dy);
  }
  const uint32_t count = current.char_count < kInputMaxChars ? current.char_count : kInputMaxChars;
  for (uint32_t i = 0; i < count; ++i) {
    if (current.chars[i] != 0) io.AddInputCharacter(current.chars[i]);
  }
}

std::optional<float> FramebufferScaleFor(float pixel_ratio) {
  if (!std::isfinite(pixel_ratio) || !(pixel_ratio > 0.0f)) return std::nullopt;
  float percent = 100.0f * pixel_ratio;
  if (pixel_ratio < 0.5f) percent = 50.0f;
  if (pixel_ratio > 4.0f) percent = 400.0f;
  return std::round(percent) * 0.01f;
}

void InputReplay::Release(ImGuiIO& io) {
  if (!have_previous_) return;
  ApplyInputRecord(io, &previous_, ReleaseSnapshot(previous_));
  io.AddMousePosEvent(kInputNoMouse, kInputNoMouse);
  have_previous_ = false;
}

void InputReplay::Replay(ImGuiIO& io, const InputSnapshot& snapshot) {
  if (snapshot.viewport_w != 0 && snapshot.viewport_h != 0) {
    io.DisplaySize =
        ImVec2(static_cast<float>(snapshot.viewport_w), static_cast<float>(snapshot.viewport_h));
  }
  if (const std::optional<float> scale = FramebufferScaleFor(snapshot.pixel_ratio)) {
    io.DisplayFramebufferScale = ImVec2(*scale, *scale);
  }
  const bool mac_keys = (snapshot.flags & kInputFlagMacOSKeys) != 0;
  if (mac_keys != io.ConfigMacOSXBehaviors) {
    // Keys held under one mapping must not stay held under the other.
    Release(io);
    io.ConfigMacOSXBehaviors = mac_keys;
  }
  io.AddMousePosEvent(MouseCoordinate(snapshot.mouse_x), MouseCoordinate(snapshot.mouse_y));
  ApplyInputRecord(io, have_previous_ ? &previous_ : nullptr, snapshot);
  previous_ = snapshot;
  have_previous_ = true;
}

}  // namespace kinevo::studio
