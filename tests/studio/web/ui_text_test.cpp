/*
 * Checks the text command that carries clipboard text or a URL to the browser: its 8-byte header,
 * the marker that turns clipboard text into a URL, and the cutting of long texts at UTF-8
 * character boundaries.
 */
#include "studio/web/ui_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "studio/web/byte_order.h"

namespace kinevo::studio {
namespace {

TEST(TextCommandTest, ClipboardAndUrlLayouts) {
  // The size field counts the header: 8 + 2 = 10. Byte 4 is 0 for clipboard text and 1 for a URL.
  const std::vector<uint8_t> clipboard = {10, 0, 0, 0, 0, 0, 5, 1, 'h', 'i'};
  EXPECT_EQ(EncodeTextCommand("hi", TextKind::CLIPBOARD), clipboard);
  EXPECT_EQ(EncodeClipboardText("hi"), clipboard);

  const std::vector<uint8_t> url = {9, 0, 0, 0, 1, 0, 5, 1, 'x'};
  EXPECT_EQ(EncodeClipboardText(std::string("\x01OPEN_URL:x")), url);
  EXPECT_EQ(EncodeTextCommand("", TextKind::URL).size(), 8u);
  // The marker alone is an empty URL; a partial marker is plain clipboard text.
  EXPECT_EQ(EncodeClipboardText(std::string("\x01OPEN_URL:"))[4], 1);
  EXPECT_EQ(EncodeClipboardText(std::string("\x01OPEN_URL"))[4], 0);
}

TEST(TextCommandTest, CutFallsOnACharacterBoundary) {
  const std::string euro = "a\xE2\x82\xAC";  // 'a' then a 3-byte character
  EXPECT_EQ(CutUtf8(euro, 4), euro);
  EXPECT_EQ(CutUtf8(euro, 3), "a");
  EXPECT_EQ(CutUtf8(euro, 2), "a");
  EXPECT_EQ(CutUtf8(euro, 1), "a");
  EXPECT_EQ(CutUtf8(euro, 0), "");
  EXPECT_EQ(CutUtf8("\x82\x82\x82", 2), "");  // only continuation bytes
}

TEST(TextCommandTest, TextsOverTheLimitAreCutToSixteenMebibytes) {
  std::string text(kTextMaxBytes - 1, 'a');
  // The limit falls after the first of these three bytes, so the whole character goes and
  // kTextMaxBytes - 1 bytes remain.
  text += "\xE2\x82\xAC";  // straddles the limit
  const auto bytes = EncodeTextCommand(text, TextKind::CLIPBOARD);
  EXPECT_EQ(bytes.size(), 8 + kTextMaxBytes - 1);
  EXPECT_EQ(wire::GetU32(bytes.data()), bytes.size());

  const std::string exact(kTextMaxBytes, 'b');
  const auto full = EncodeTextCommand(exact, TextKind::CLIPBOARD);
  // The 16 MiB cover header and text together.
  EXPECT_EQ(full.size(), size_t{16} * 1024 * 1024);
}

}  // namespace
}  // namespace kinevo::studio
