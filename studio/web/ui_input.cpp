/*
 * Converts between an InputSnapshot and its fixed 328-byte message, with one table of offsets
 * serving both directions. ParseInputCommand checks the length, then the header, then the decoded
 * values, and returns a snapshot only when all of them pass; EncodeInputCommand writes the fields
 * without checking them. Key bits are read and changed in the snapshot's own byte array, while
 * WheelDelta works on the running totals of two successive snapshots.
 */
#include "studio/web/ui_input.h"

#include <cmath>

#include "studio/web/byte_order.h"
#include "studio/web/ui_protocol.h"

namespace kinevo::studio {
namespace {

// Byte offsets from the start of the message, header included. The fields leave no gaps: 32 key
// bytes end at 40, 64 characters of 4 bytes end at 296, and the last field ends at 328.
constexpr size_t kKeysAt = 8;
constexpr size_t kCharsAt = 40;
constexpr size_t kPixelRatioAt = 296;
constexpr size_t kMouseXAt = 300;
constexpr size_t kMouseYAt = 304;
constexpr size_t kWheelYAt = 308;
constexpr size_t kWheelXAt = 312;
constexpr size_t kCharCountAt = 316;
constexpr size_t kButtonsAt = 320;
constexpr size_t kViewportWAt = 324;
constexpr size_t kViewportHAt = 326;

}  // namespace

bool InputSnapshot::KeyBit(int bit) const {
  // A bit outside the 32 bytes reads as up, and SetKeyBit ignores it. Bit 151, for example, is bit
  // 7 of keys[18].
  if (bit < 0 || bit >= 256) return false;
  return (keys[bit / 8] >> (bit % 8)) & 1;
}

void InputSnapshot::SetKeyBit(int bit, bool down) {
  if (bit < 0 || bit >= 256) return;
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  keys[bit / 8] = down ? (keys[bit / 8] | mask) : (keys[bit / 8] & ~mask);
}

std::optional<InputSnapshot> ParseInputCommand(std::span<const uint8_t> message) {
  if (message.size() != kInputCommandSize) return std::nullopt;
  const uint8_t* p = message.data();
  const UiCommandHeader header = ReadUiHeader(p);
  // Only the two lowest flag bits may be set, so flags run from 0 to 3.
  if (header.size != kInputCommandSize ||
      header.kind != static_cast<uint8_t>(UiCommandKind::INPUT) ||
      header.version != kUiProtocolVersion || header.flags >= 4) {
    return std::nullopt;
  }
  InputSnapshot s;
  s.flags = header.flags;
  for (size_t i = 0; i < s.keys.size(); ++i) s.keys[i] = p[kKeysAt + i];
  for (size_t i = 0; i < s.chars.size(); ++i) s.chars[i] = wire::GetU32(p + kCharsAt + 4 * i);
  s.pixel_ratio = wire::GetF32(p + kPixelRatioAt);
  s.mouse_x = wire::GetF32(p + kMouseXAt);
  s.mouse_y = wire::GetF32(p + kMouseYAt);
  s.wheel_y = wire::GetF32(p + kWheelYAt);
  s.wheel_x = wire::GetF32(p + kWheelXAt);
  s.char_count = wire::GetU32(p + kCharCountAt);
  s.buttons = wire::GetU32(p + kButtonsAt);
  s.viewport_w = wire::GetU16(p + kViewportWAt);
  s.viewport_h = wire::GetU16(p + kViewportHAt);
  // One NaN or infinity rejects the whole message.
  for (float f : {s.pixel_ratio, s.mouse_x, s.mouse_y, s.wheel_y, s.wheel_x}) {
    if (!std::isfinite(f)) return std::nullopt;
  }
  // Keeps char_count usable as a bound for chars, which has 64 entries; entries past the count are
  // copied unchecked.
  if (s.char_count > kInputMaxChars) return std::nullopt;
  return s;
}

// A snapshot with flags above 3, a float that is not finite or a char_count above 64 still
// encodes, but ParseInputCommand refuses the result.
std::array<uint8_t, kInputCommandSize> EncodeInputCommand(const InputSnapshot& s) {
  std::array<uint8_t, kInputCommandSize> out{};
  uint8_t* p = out.data();
  WriteUiHeader(p, {static_cast<uint32_t>(kInputCommandSize), s.flags,
                    static_cast<uint8_t>(UiCommandKind::INPUT), kUiProtocolVersion});
  for (size_t i = 0; i < s.keys.size(); ++i) p[kKeysAt + i] = s.keys[i];
  for (size_t i = 0; i < s.chars.size(); ++i) wire::PutU32(p + kCharsAt + 4 * i, s.chars[i]);
  wire::PutF32(p + kPixelRatioAt, s.pixel_ratio);
  wire::PutF32(p + kMouseXAt, s.mouse_x);
  wire::PutF32(p + kMouseYAt, s.mouse_y);
  wire::PutF32(p + kWheelYAt, s.wheel_y);
  wire::PutF32(p + kWheelXAt, s.wheel_x);
  wire::PutU32(p + kCharCountAt, s.char_count);
  wire::PutU32(p + kButtonsAt, s.buttons);
  wire::PutU16(p + kViewportWAt, s.viewport_w);
  wire::PutU16(p + kViewportHAt, s.viewport_h);
  return out;
}

float WheelDelta(float previous_total, float current_total) {
  const float delta = current_total - previous_total;
  // Two equal infinities subtract to NaN, which counts as no movement.
  if (std::isnan(delta)) return 0.0f;
  // From -max to +max the difference overflows to infinity and becomes +max, keeping its
  // direction.
  if (std::isinf(delta)) return std::copysign(std::numeric_limits<float>::max(), delta);
  return delta;
}

}  // namespace kinevo::studio
