/*
 * Checks texture commands: a 32-byte header followed by the pixels of one rectangle, packed row by
 * row. The fixture numbers its pixel bytes so that copied rows can be recognized by value. Other
 * tests cover destroy commands, one-byte pixels, empty rectangles and the input that must be
 * refused with an exception.
 */
#include "studio/web/ui_texture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "studio/web/byte_order.h"

namespace kinevo::studio {
namespace {

TEST(TextureCommandTest, DestroyIsExactlyThirtyTwoBytes) {
  const std::vector<uint8_t> golden = {
      32, 0, 0, 0, 0, 0, 3, 1,   // size 32, flags 0, kind 3, version 1
      7,  0, 0, 0, 0, 0, 0, 0,   // wire id 7
      2,  0, 0, 0,               // destroy
      1,  0, 0, 0,               // format RGBA
      0,  0, 0, 0, 0, 0, 0, 0};  // rectangle all 0
  EXPECT_EQ(EncodeTextureDestroy(7), golden);
}

// A 4x3 RGBA texture whose byte i holds the value i.
struct TextureFixture : testing::Test {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(4 * 3 * 4);
  TexturePixels texture{TextureFormat::RGBA32, 4, 3, pixels};
  void SetUp() override { std::iota(pixels.begin(), pixels.end(), 0); }
};

TEST_F(TextureFixture, WholeTextureCarriesEveryPixel) {
  const auto bytes = EncodeTextureMessage(1, TextureOp::WHOLE, texture, {0, 0, 4, 3});
  ASSERT_EQ(bytes.size(), 32u + 48u);
  EXPECT_EQ(wire::GetU32(&bytes[0]), 80u);
  EXPECT_EQ(bytes[6], 3);
  EXPECT_EQ(wire::GetU64(&bytes[8]), 1u);
  EXPECT_EQ(wire::GetU32(&bytes[16]), 0u);
  EXPECT_EQ(wire::GetU32(&bytes[20]), 1u);
  EXPECT_EQ(wire::GetU16(&bytes[28]), 4u);
  EXPECT_EQ(wire::GetU16(&bytes[30]), 3u);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), bytes.begin() + 32));
}

TEST_F(TextureFixture, UpdateCopiesTheRectangleRowByRow) {
  // The rectangle is x 1, y 1, width 2, height 2. Its rows start at bytes 20 and 36 of the texture
  // and are 8 bytes each; the rest of each texture row is left out.
  const auto bytes = EncodeTextureMessage(2, TextureOp::UPDATE, texture, {1, 1, 2, 2});
  ASSERT_EQ(bytes.size(), 32u + 16u);
  EXPECT_EQ(wire::GetU32(&bytes[16]), 1u);
  EXPECT_EQ(wire::GetU16(&bytes[24]), 1u);
  EXPECT_EQ(wire::GetU16(&bytes[26]), 1u);
  // Row r starts at byte ((1 + r) * 4 + 1) * 4 of the texture.
  const std::vector<uint8_t> rows(bytes.begin() + 32, bytes.end());
  const std::vector<uint8_t> expected = {20, 21, 22, 23, 24, 25, 26, 27,
                                         36, 37, 38, 39, 40, 41, 42, 43};
  EXPECT_EQ(rows, expected);
}

TEST(TextureCommandTest, AlphaTexturesUseOneBytePerPixelAndFormatZero) {
  const std::vector<uint8_t> alpha = {1, 2, 3, 4, 5, 6};
  const auto bytes =
      EncodeTextureMessage(3, TextureOp::WHOLE, {TextureFormat::ALPHA8, 3, 2, alpha}, {0, 0, 3, 2});
  // 32 header bytes plus 3 * 2 pixels of one byte, with no padding between rows.
  ASSERT_EQ(bytes.size(), 38u);
  EXPECT_EQ(wire::GetU32(&bytes[20]), 0u);
  EXPECT_TRUE(std::equal(alpha.begin(), alpha.end(), bytes.begin() + 32));
}

// A rectangle without area needs no pixels, so an empty texture is accepted.
TEST(TextureCommandTest, ZeroSizedRectangleIsHeaderOnly) {
  const std::vector<uint8_t> none;
  EXPECT_EQ(
      EncodeTextureMessage(4, TextureOp::UPDATE, {TextureFormat::RGBA32, 0, 0, none}, {}).size(),
      32u);
}

// The first two rectangles overrun the width (3 + 2 > 4) and the height (2 + 2 > 3). In the third,
// 65535 + 2 would wrap to 1 in 16 bits and seem to fit, so the sum needs a wider type.
TEST_F(TextureFixture, RefusesRectanglesOutsideTheTextureAndShortPixels) {
  EXPECT_THROW(EncodeTextureMessage(1, TextureOp::UPDATE, texture, {3, 0, 2, 1}),
               std::out_of_range);
  EXPECT_THROW(EncodeTextureMessage(1, TextureOp::UPDATE, texture, {0, 2, 1, 2}),
               std::out_of_range);
  EXPECT_THROW(EncodeTextureMessage(1, TextureOp::UPDATE, texture, {65535, 0, 2, 1}),
               std::out_of_range);
  TexturePixels short_texture = texture;
  // The texture needs 4 * 3 * 4 = 48 bytes. One byte less is refused even though the 1x1 rectangle
  // would not reach the missing byte.
  short_texture.pixels = std::span<const uint8_t>(pixels).first(47);
  EXPECT_THROW(EncodeTextureMessage(1, TextureOp::WHOLE, short_texture, {0, 0, 1, 1}),
               std::out_of_range);
}

TEST(TextureCommandTest, RefusesCommandsBeyondTheSizeField) {
  // 65535 x 65535 RGBA needs about 16 GiB; the 32-bit size field would wrap. The size is refused
  // before the pixels are looked at, so the texture needs no pixels here.
  const TexturePixels huge{TextureFormat::RGBA32, 65535, 65535, {}};
  // The exception type shows the order of the checks: missing pixels raise out_of_range, as in the
  // test above, while the size raises length_error.
  EXPECT_THROW(EncodeTextureMessage(1, TextureOp::WHOLE, huge, {0, 0, 65535, 65535}),
               std::length_error);
}

}  // namespace
}  // namespace kinevo::studio
