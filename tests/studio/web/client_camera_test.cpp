/*
 * Checks the 72-byte message that carries a camera and a generation number: the bytes the
 * serializer writes, the values the parser reads back and the messages it refuses. The tests start
 * from the camera that MakeCamera builds, so an expected value can be looked up there. The parser
 * judges length, magic and whether the doubles are finite, while the camera type and the ids pass
 * through without a range check.
 */
#include "studio/web/client_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kinevo::studio {
namespace {

// These numbers are exact in binary floating point, so the tests can compare bytes, and doubles
// with ==, without a tolerance.
kvvCamera MakeCamera() {
  kvvCamera camera{};
  camera.type = kvCAMERA_TRACKING;
  camera.fixedcamid = -1;
  camera.trackbodyid = 3;
  camera.orthographic = 1;
  camera.lookat[0] = 1.0;
  camera.lookat[1] = -2.5;
  camera.lookat[2] = 0.5;
  camera.distance = 4.0;
  camera.azimuth = 90.0;
  camera.elevation = -45.0;
  return camera;
}

std::vector<uint8_t> Bytes(std::span<const uint8_t> s) {
  return {s.begin(), s.end()};
}

TEST(ClientCameraTest, SerializedBytesFollowTheLayout) {
  const std::vector<uint8_t> expected = {
      'K',  'V',  'C',  'C',                            // magic
      0x07, 0x00, 0x00, 0x00,                           // generation 7
      0x01, 0x00, 0x00, 0x00,                           // type: tracking
      0xFF, 0xFF, 0xFF, 0xFF,                           // fixedcamid -1
      0x03, 0x00, 0x00, 0x00,                           // trackbodyid 3
      0x01, 0x00, 0x00, 0x00,                           // orthographic
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,   // lookat 1.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0,   // lookat -2.5
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x3F,   // lookat 0.5
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x40,   // distance 4.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x56, 0x40,   // azimuth 90
      0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x46, 0xC0};  // elevation -45
  EXPECT_EQ(Bytes(SerializeClientCamera(MakeCamera(), 7)), expected);
  // Byte 7 is the highest byte of the little-endian generation, which starts at byte 4, after the
  // magic. Generation 7 leaves it zero, so it takes a value this large to show that the top byte
  // is written.
  EXPECT_EQ(SerializeClientCamera(MakeCamera(), 0xFFFFFFFFu)[7], 0xFF);
}

TEST(ClientCameraTest, ParsesWhatTheSerializerWrote) {
  const kvvCamera camera = MakeCamera();
  const auto bytes = SerializeClientCamera(camera, 7);
  const auto message = ParseClientCamera(bytes);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->generation, 7u);
  EXPECT_EQ(message->type, camera.type);
  EXPECT_EQ(message->fixedcamid, camera.fixedcamid);
  EXPECT_EQ(message->trackbodyid, camera.trackbodyid);
  EXPECT_EQ(message->orthographic, camera.orthographic);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(message->lookat[i], camera.lookat[i]);
  EXPECT_EQ(message->distance, camera.distance);
  EXPECT_EQ(message->azimuth, camera.azimuth);
  EXPECT_EQ(message->elevation, camera.elevation);
}

TEST(ClientCameraTest, TypeAndIdsTravelAsTheyStand) {
  kvvCamera camera = MakeCamera();
  camera.type = kvCAMERA_FIXED;
  // Ids this far out of any likely range still parse, so code that indexes with a parsed id has to
  // check it first.
  camera.fixedcamid = 1 << 30;
  camera.trackbodyid = -7;
  const auto message = ParseClientCamera(SerializeClientCamera(camera, 1));
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->fixedcamid, 1 << 30);
  EXPECT_EQ(message->trackbodyid, -7);
  // The type is compared as a plain int32_t: 4 and -1 must survive too, not just the named
  // constants.
  for (int32_t type : {int32_t{kvCAMERA_USER}, 4, -1}) {
    camera.type = type;
    const auto typed = ParseClientCamera(SerializeClientCamera(camera, 1));
    ASSERT_TRUE(typed.has_value()) << type;
    EXPECT_EQ(typed->type, type);
  }
}

TEST(ClientCameraTest, RefusesMessagesItCannotTrust) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto good = SerializeClientCamera(MakeCamera(), 7);
  std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
  cases.push_back({"empty", {}});
  // A good message has 24 bytes of magic and integers plus six 8-byte doubles, 72 in all; one byte
  // less or more is refused.
  cases.push_back({"71 bytes", {good.begin(), good.end() - 1}});
  std::vector<uint8_t> longer(good.begin(), good.end());
  longer.push_back(0);
  cases.push_back({"73 bytes", longer});
  std::vector<uint8_t> magic(good.begin(), good.end());
  magic[3] = 'D';
  cases.push_back({"wrong magic", magic});

  // Builds messages whose length and magic are right, so that the check for finite values is what
  // has to refuse them. The serializer writes NaN and infinity without complaint.
  const auto edited = [](auto edit) {
    kvvCamera camera = MakeCamera();
    edit(camera);
    const auto b = SerializeClientCamera(camera, 7);
    return std::vector<uint8_t>(b.begin(), b.end());
  };
  cases.push_back({"NaN lookat", edited([nan](kvvCamera& c) { c.lookat[1] = nan; })});
  cases.push_back({"infinite distance", edited([inf](kvvCamera& c) { c.distance = inf; })});
  cases.push_back({"NaN azimuth", edited([nan](kvvCamera& c) { c.azimuth = nan; })});
  cases.push_back({"-inf elevation", edited([inf](kvvCamera& c) { c.elevation = -inf; })});
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(ParseClientCamera(bytes).has_value()) << name;
  }
}

}  // namespace
}  // namespace kinevo::studio
