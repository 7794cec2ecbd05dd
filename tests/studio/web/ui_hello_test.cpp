/*
 * Pins the 8-byte hello reply and the checks made on the browser's hello. HelloRefusal returns no
 * value for an accepted message, otherwise the full text for the first check that fails: length
 * first, then size field and kind, then version.
 */
#include "studio/web/ui_hello.h"

#include <gtest/gtest.h>

#include <vector>

namespace kinevo::studio {
namespace {

TEST(HelloTest, ReplyIsSizeEightKindOneVersionOne) {
  const std::array<uint8_t, 8> golden = {0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01};
  EXPECT_EQ(kHelloReply, golden);
}

struct HelloCase {
  std::vector<uint8_t> message;
  std::optional<std::string> refusal;

  // Byte 6 is read only when the message reaches that far; shorter ones, such as the empty case,
  // print -1.
  friend void PrintTo(const HelloCase& c, std::ostream* os) {
    *os << c.message.size() << " bytes, kind " << (c.message.size() > 6 ? int(c.message[6]) : -1);
  }
};

class HelloRefusalTest : public testing::TestWithParam<HelloCase> {};

TEST_P(HelloRefusalTest, FirstFailedCheckNamesTheReason) {
  EXPECT_EQ(HelloRefusal(GetParam().message), GetParam().refusal);
}

// The size field is compared as a whole: 8, 0, 0, 1 has the right low byte but is refused. A wrong
// size and a wrong kind share one text, while a wrong version is quoted in its message, as with 2
// and 255.
INSTANTIATE_TEST_SUITE_P(
    Cases, HelloRefusalTest,
    testing::Values(
        HelloCase{{8, 0, 0, 0, 0, 0, 1, 1}, std::nullopt},
        // The browser's flags are never read.
        HelloCase{{8, 0, 0, 0, 0xff, 0xff, 1, 1}, std::nullopt},
        HelloCase{{8, 0, 0, 0, 0, 0, 1}, "the handshake has 7 bytes, expected 8"},
        HelloCase{{}, "the handshake has 0 bytes, expected 8"},
        HelloCase{{8, 0, 0, 0, 0, 0, 1, 1, 0}, "the handshake has 9 bytes, expected 8"},
        // Kind is checked before version, so a wrong version does not change the text.
        HelloCase{{8, 0, 0, 0, 0, 0, 2, 1}, "the handshake is not a Studio UI Hello message"},
        HelloCase{{8, 0, 0, 0, 0, 0, 2, 7}, "the handshake is not a Studio UI Hello message"},
        HelloCase{{9, 0, 0, 0, 0, 0, 1, 1}, "the handshake is not a Studio UI Hello message"},
        HelloCase{{8, 0, 0, 1, 0, 0, 1, 1}, "the handshake is not a Studio UI Hello message"},
        HelloCase{
            {8, 0, 0, 0, 0, 0, 1, 2},
            "browser uses Studio UI protocol version 2, viewer uses version 1 (reload the page)"},
        HelloCase{{8, 0, 0, 0, 0, 0, 1, 255},
                  "browser uses Studio UI protocol version 255, viewer uses version 1 (reload the "
                  "page)"}));

}  // namespace
}  // namespace kinevo::studio
