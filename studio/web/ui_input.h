#pragma once
// The browser's input snapshot: a 328-byte state record, not a stream of events.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace kinevo::studio {

inline constexpr size_t kInputCommandSize = 328;
inline constexpr uint32_t kInputMaxChars = 64;
inline constexpr uint16_t kInputFlagFullFrame = 1;  // the browser has no usable base frame
inline constexpr uint16_t kInputFlagMacOSKeys = 2;
// Both mouse coordinates at this value mean the browser has no mouse position.
inline constexpr float kInputNoMouse = -std::numeric_limits<float>::max();

// Bit numbers of the key bitmap: bit b stands for Dear ImGui key 512 + b for b < 144.
inline constexpr int kInputKeyBitCount = 144;
inline constexpr int kInputModCtrlBit = 151;
inline constexpr int kInputModShiftBit = 152;
inline constexpr int kInputModAltBit = 153;
inline constexpr int kInputModSuperBit = 154;

struct InputSnapshot {
  uint16_t flags = 0;
  std::array<uint8_t, 32> keys{};
  std::array<uint32_t, kInputMaxChars> chars{};
  float pixel_ratio = 1.0f;
  float mouse_x = kInputNoMouse;
  float mouse_y = kInputNoMouse;
  float wheel_y = 0.0f;  // running totals; a movement is the change between two snapshots
  float wheel_x = 0.0f;
  uint32_t char_count = 0;
  uint32_t buttons = 0;
  uint16_t viewport_w = 0;  // 0 keeps the current size
  uint16_t viewport_h = 0;

  bool KeyBit(int bit) const;
  void SetKeyBit(int bit, bool down);
};

// The snapshot, or nothing when the message breaks any rule of the Input command; a broken
// message is ignored as a whole.
std::optional<InputSnapshot> ParseInputCommand(std::span<const uint8_t> message);

// The browser's side of the same layout.
std::array<uint8_t, kInputCommandSize> EncodeInputCommand(const InputSnapshot& snapshot);

// One wheel movement from two running totals. Two finite totals far apart would differ by more
// than a float can hold; the result is kept finite so scrolling never turns into NaN.
float WheelDelta(float previous_total, float current_total);

}  // namespace kinevo::studio
