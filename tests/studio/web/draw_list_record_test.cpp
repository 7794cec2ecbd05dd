/*
 * Checks the binary record of one draw list: a 24-byte header, then vertices, indices and
 * commands, each section padded to eight bytes. The quantising functions are tested first, since
 * vertices store 16-bit positions relative to the first vertex and 16-bit texture coordinates. The
 * later tests pin the section sizes and byte offsets, decode a record again, and make the decoder
 * refuse lengths and counts that disagree.
 */
#include "studio/web/draw_list_record.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "studio/web/byte_order.h"
#include "studio/web/ui_protocol.h"

namespace kinevo::studio {
namespace {

constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();

struct PositionCase {
  float p, origin;
  uint16_t q;
};

// A position becomes s = (p - origin) * 4 + 32768, rounded by adding 0.5 and truncating, and held
// within 0 to 65535. For 8291.5 from origin 100 that is 8191.5 * 4 + 32768 = 65534. NaN has to
// give 0, since converting it to an integer is undefined in C++.
TEST(QuantizeTest, Positions) {
  const PositionCase cases[] = {
      {100.0f, 100.0f, 32768},    // the origin itself
      {100.25f, 100.0f, 32769},   // quarter-pixel steps
      {100.125f, 100.0f, 32769},  // s = 32768.5: +0.5 then truncation rounds up...
      {99.875f, 100.0f, 32768},   // ...and s = 32767.5 as well
      {-8092.0f, 100.0f, 0},      // 8192 px left of the first vertex
      {-9000.0f, 100.0f, 0},      // beyond the range: clamped
      {8292.0f, 100.0f, 65535},   // 8192 px right
      {8291.75f, 100.0f, 65535},  // s = 65535 exactly
      {8291.5f, 100.0f, 65534},  {1e30f, 0.0f, 65535}, {kFloatInf, 0.0f, 65535},
      {-kFloatInf, 0.0f, 0},     {kFloatNaN, 0.0f, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuantizePosition(c.p, c.origin), c.q) << "p=" << c.p << " origin=" << c.origin;
  }
  // Decoding gives the quarter-pixel step, not the input: 100.125 was stored as 32769 too and
  // comes back as 100.25.
  EXPECT_EQ(DequantizePosition(32769, 100.0f), 100.25f);
  EXPECT_EQ(DequantizePosition(0, 100.0f), -8092.0f);
  EXPECT_EQ(DequantizePosition(65535, 0.0f), 8191.75f);
}

// The whole range 0 to 1 maps to 0 to 65535 with the same rounding: 0.5 * 65535 + 0.5 = 32768, and
// 0.99999 gives 65534.
TEST(QuantizeTest, TextureCoordinates) {
  const std::pair<float, uint16_t> cases[] = {
      {0.0f, 0},          {-0.5f, 0},    {kFloatNaN, 0},       {1.0f, 65535},     {1.5f, 65535},
      {kFloatInf, 65535}, {0.5f, 32768}, {1.0f / 65535.0f, 1}, {0.99999f, 65534},
  };
  for (const auto& [t, q] : cases) EXPECT_EQ(QuantizeTexCoord(t), q) << "t=" << t;
  EXPECT_EQ(DequantizeTexCoord(65535), 1.0f);
  EXPECT_EQ(DequantizeTexCoord(0), 0.0f);
}

// A vertex takes 12 bytes, an index 2 and a command 36, and padding follows the section, not the
// item. Two commands are therefore 72 bytes, while a single one is padded from 36 to 40.
TEST(DrawListRecordTest, SizeKeepsEverySectionAlignedToEightBytes) {
  EXPECT_EQ(DrawListRecordSize(0, 0, 0), 24u);
  EXPECT_EQ(DrawListRecordSize(1, 1, 1), 24u + 16 + 8 + 40);
  EXPECT_EQ(DrawListRecordSize(2, 4, 2), 24u + 24 + 8 + 72);
  EXPECT_EQ(DrawListRecordSize(3, 3, 0), 24u + 40 + 8);
}

TEST(DrawListRecordTest, LayoutOfOneTriangle) {
  const std::vector<DrawVertex> v = {{10.0f, 20.0f, 0.0f, 0.0f, 0xff0000ff},
                                     {11.0f, 20.0f, 1.0f, 0.0f, 0xff00ff00},
                                     {10.0f, 18.5f, 0.5f, 1.0f, 0xffff0000}};
  const std::vector<uint16_t> idx = {0, 1, 2};
  const std::vector<DrawCommand> cmd = {{42, 0, 0, 3, {0.0f, 0.0f, 640.0f, 480.0f}}};
  const auto rec = EncodeDrawListRecord(v, idx, cmd);
  // Vertices start at byte 24, 36 and 48 and end at 60, indices run from 64 to 70, and the command
  // starts at 72.
  ASSERT_EQ(rec.size(), 24u + 40 + 8 + 40);
  EXPECT_EQ(wire::GetF32(&rec[0]), 10.0f);
  EXPECT_EQ(wire::GetF32(&rec[4]), 20.0f);
  EXPECT_EQ(wire::GetU32(&rec[8]), 3u);
  EXPECT_EQ(wire::GetU32(&rec[12]), 3u);
  EXPECT_EQ(wire::GetU32(&rec[16]), 1u);
  EXPECT_EQ(wire::GetU32(&rec[20]), 0u);
  // Second vertex: colour, x one pixel right of the origin, y at the origin, u = 1.
  EXPECT_EQ(wire::GetU32(&rec[36]), 0xff00ff00u);
  EXPECT_EQ(wire::GetU16(&rec[40]), 32772u);
  EXPECT_EQ(wire::GetU16(&rec[42]), 32768u);
  EXPECT_EQ(wire::GetU16(&rec[44]), 65535u);
  EXPECT_EQ(wire::GetU16(&rec[54]), 32768u - 6);  // third vertex, 1.5 px above
  for (size_t i = 60; i < 64; ++i) EXPECT_EQ(rec[i], 0) << "vertex padding";
  EXPECT_EQ(wire::GetU16(&rec[64]), 0u);
  EXPECT_EQ(wire::GetU16(&rec[68]), 2u);
  EXPECT_EQ(wire::GetU16(&rec[70]), 0u) << "index padding";
  EXPECT_EQ(wire::GetU64(&rec[72]), 42u);
  EXPECT_EQ(wire::GetU32(&rec[88]), 3u);
  EXPECT_EQ(wire::GetF32(&rec[100]), 640.0f);
  EXPECT_EQ(wire::GetU32(&rec[108]), 0u) << "command padding";

  const DrawListContents back = DecodeDrawListRecord(rec);
  EXPECT_EQ(back.origin_x, 10.0f);
  ASSERT_EQ(back.vertices.size(), 3u);
  EXPECT_EQ(back.vertices[2], (WireVertex{0xffff0000, 32768, 32762, 32768, 65535}));
  EXPECT_EQ(back.indices, idx);
  EXPECT_EQ(back.commands, cmd);
}

TEST(DrawListRecordTest, EmptyListHasZeroOrigin) {
  const auto rec = EncodeDrawListRecord({}, {}, {});
  EXPECT_EQ(rec, std::vector<uint8_t>(24, 0));
}

TEST(DrawListRecordTest, DecoderRefusesCountsThatDoNotMatchTheLength) {
  auto rec = EncodeDrawListRecord(std::vector<DrawVertex>(2), std::vector<uint16_t>(3), {});
  // The record is 24 + 24 + 8 = 56 bytes long. Twenty bytes cut into the header, and 48 lose the
  // index section.
  EXPECT_THROW(DecodeDrawListRecord(std::span<const uint8_t>(rec).first(20)), WireFormatError);
  EXPECT_THROW(DecodeDrawListRecord(std::span<const uint8_t>(rec).first(rec.size() - 8)),
               WireFormatError);
  // This count claims about 51 GB of vertices. The decoder has to compare it with the length
  // before it allocates, because a failed allocation would throw another exception and fail the
  // test.
  wire::PutU32(&rec[8], 0xffffffff);  // a vertex count far beyond the record
  EXPECT_THROW(DecodeDrawListRecord(rec), WireFormatError);
}

}  // namespace
}  // namespace kinevo::studio
