/*
 * Checks the fixed 328-byte input command and the rules for accepting one. SampleSnapshot provides
 * a valid snapshot; the first test pins the offset of its fields and parses it back, and the table
 * then changes one thing at a time in the encoded bytes and states whether parsing still succeeds.
 * A last test covers the wheel movement computed from two running totals.
 */
#include "studio/web/ui_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "studio/web/byte_order.h"

namespace kinevo::studio {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatMax = std::numeric_limits<float>::max();

// The numbers differ from field to field, so swapped fields show, and the fractions are exact in
// binary, so the floats can be compared with EXPECT_EQ.
InputSnapshot SampleSnapshot() {
  InputSnapshot s;
  s.flags = kInputFlagFullFrame | kInputFlagMacOSKeys;
  s.SetKeyBit(0, true);  // Tab
  s.SetKeyBit(kInputModShiftBit, true);
  s.SetKeyBit(255, true);
  s.chars[0] = 'a';
  // This code point needs more than 16 bits, so it would not survive a narrower character field.
  s.chars[1] = 0x1F600;
  s.char_count = 2;
  s.pixel_ratio = 1.25f;
  s.mouse_x = 10.5f;
  s.mouse_y = -3.25f;
  s.wheel_y = 3.0f;
  s.wheel_x = -1.0f;
  s.buttons = 0b10101;
  s.viewport_w = 1920;
  s.viewport_h = 1080;
  return s;
}

TEST(InputCommandTest, LayoutAndRoundTrip) {
  const InputSnapshot s = SampleSnapshot();
  // The offsets add up as 8 header bytes, 32 bytes for 256 key bits (to 40), 64 characters of 4
  // bytes (to 296), five floats (to 316), the character count and buttons (to 324) and two 16-bit
  // viewport sides (to 328).
  const auto bytes = EncodeInputCommand(s);
  // Header: size 328, flags 3, kind 2, version 1.
  EXPECT_EQ(wire::GetU32(&bytes[0]), 328u);
  EXPECT_EQ(wire::GetU16(&bytes[4]), 3u);
  EXPECT_EQ(bytes[6], 2);
  EXPECT_EQ(bytes[7], 1);
  EXPECT_EQ(bytes[8], 0x01);                      // bit 0
  // Key bit n lives in byte 8 + n / 8 under mask 1 << (n % 8). Bit 152 is the lowest bit of byte
  // 27, and bit 255 the highest bit of byte 39.
  EXPECT_EQ(bytes[8 + 152 / 8], 1 << (152 % 8));  // Shift modifier
  EXPECT_EQ(bytes[39], 0x80);                     // bit 255
  EXPECT_EQ(wire::GetU32(&bytes[40]), uint32_t{'a'});
  EXPECT_EQ(wire::GetU32(&bytes[44]), 0x1F600u);
  EXPECT_EQ(wire::GetF32(&bytes[296]), 1.25f);
  EXPECT_EQ(wire::GetF32(&bytes[300]), 10.5f);   // mouse x
  EXPECT_EQ(wire::GetF32(&bytes[304]), -3.25f);  // mouse y
  EXPECT_EQ(wire::GetF32(&bytes[308]), 3.0f);
  EXPECT_EQ(wire::GetF32(&bytes[312]), -1.0f);
  EXPECT_EQ(wire::GetU32(&bytes[316]), 2u);
  EXPECT_EQ(wire::GetU32(&bytes[320]), 0b10101u);
  EXPECT_EQ(wire::GetU16(&bytes[324]), 1920u);
  EXPECT_EQ(wire::GetU16(&bytes[326]), 1080u);

  const auto parsed = ParseInputCommand(bytes);
  ASSERT_TRUE(parsed.has_value());
  // Encoding the parsed snapshot again compares all fields at once.
  EXPECT_EQ(EncodeInputCommand(*parsed), bytes);
  EXPECT_TRUE(parsed->KeyBit(0));
  EXPECT_FALSE(parsed->KeyBit(1));
  EXPECT_TRUE(parsed->KeyBit(kInputModShiftBit));
}

// The change is applied to a valid message, so a refused row points at the single rule it breaks.
struct ValidityCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;
  bool valid;

  friend void PrintTo(const ValidityCase& c, std::ostream* os) { *os << c.name; }
};

void SetF32(std::vector<uint8_t>& b, size_t at, float v) {
  wire::PutF32(&b[at], v);
}

class InputValidityTest : public testing::TestWithParam<ValidityCase> {};

TEST_P(InputValidityTest, AppliesEveryRule) {
  const auto good = EncodeInputCommand(SampleSnapshot());
  // A vector lets a change alter the length as well as the content.
  std::vector<uint8_t> bytes(good.begin(), good.end());
  GetParam().change(bytes);
  EXPECT_EQ(ParseInputCommand(bytes).has_value(), GetParam().valid);
}

// The limits are tested from both sides: 64 characters pass and 65 do not, and only the two lowest
// flag bits may be set. The no_mouse position is the lowest finite float, so it passes where
// infinities and NaN are refused. Viewport sides and button bits have no upper limit here.
INSTANTIATE_TEST_SUITE_P(
    Rules, InputValidityTest,
    testing::Values(
        ValidityCase{"unchanged", [](auto&) {}, true},
        ValidityCase{"no_mouse",
                     [](auto& b) {
                       SetF32(b, 300, -3.4028235e38f);
                       SetF32(b, 304, -3.4028235e38f);
                     },
                     true},
        ValidityCase{"flags_zero", [](auto& b) { b[4] = 0; }, true},
        ValidityCase{"sixty_four_chars", [](auto& b) { wire::PutU32(&b[316], 64); }, true},
        ValidityCase{"huge_viewport", [](auto& b) { wire::PutU16(&b[324], 65535); }, true},
        ValidityCase{"high_button_bits", [](auto& b) { wire::PutU32(&b[320], 0xffffffff); }, true},
        ValidityCase{"one_byte_short", [](auto& b) { b.pop_back(); }, false},
        ValidityCase{"one_byte_long", [](auto& b) { b.push_back(0); }, false},
        ValidityCase{"empty", [](auto& b) { b.clear(); }, false},
        ValidityCase{"size_field", [](auto& b) { wire::PutU32(&b[0], 327); }, false},
        ValidityCase{"kind_hello", [](auto& b) { b[6] = 1; }, false},
        ValidityCase{"version_two", [](auto& b) { b[7] = 2; }, false},
        ValidityCase{"flags_four", [](auto& b) { wire::PutU16(&b[4], 4); }, false},
        ValidityCase{"flags_high", [](auto& b) { wire::PutU16(&b[4], 0x8000); }, false},
        ValidityCase{"chars_65", [](auto& b) { wire::PutU32(&b[316], 65); }, false},
        ValidityCase{"pixel_ratio_nan", [](auto& b) { SetF32(b, 296, kNaN); }, false},
        ValidityCase{"mouse_x_inf", [](auto& b) { SetF32(b, 300, kInf); }, false},
        ValidityCase{"mouse_y_minus_inf", [](auto& b) { SetF32(b, 304, -kInf); }, false},
        ValidityCase{"wheel_y_nan", [](auto& b) { SetF32(b, 308, kNaN); }, false},
        ValidityCase{"wheel_x_inf", [](auto& b) { SetF32(b, 312, kInf); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The earlier total comes first: from 2 to 3 gives 1. From -kFloatMax to kFloatMax the true
// difference would overflow to infinity, so the result is held at kFloatMax. A NaN total gives 0.
TEST(WheelDeltaTest, DifferenceOfTotalsStaysFinite) {
  EXPECT_EQ(WheelDelta(2.0f, 3.0f), 1.0f);
  EXPECT_EQ(WheelDelta(3.0f, 3.0f), 0.0f);
  EXPECT_EQ(WheelDelta(1.0f, -0.5f), -1.5f);
  // Two valid totals at opposite ends of the float range.
  EXPECT_EQ(WheelDelta(-kFloatMax, kFloatMax), kFloatMax);
  EXPECT_EQ(WheelDelta(kFloatMax, -kFloatMax), -kFloatMax);
  EXPECT_EQ(WheelDelta(0.0f, kNaN), 0.0f);
}

}  // namespace
}  // namespace kinevo::studio
