/*
 * Checks the serialized state payload byte by byte. A payload is a 12-byte header followed by
 * sections, each with a 32-bit id and a 32-bit length: physics state, viewer blocks, extra geoms
 * if there are some, and viewer input. The tests go through Payload, which fixes the first two
 * arguments, and then look at computed offsets. The last tests cover the input encoding on its own
 * and the size limits.
 */
#include "studio/web/state_payload.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "studio/web/byte_order.h"

namespace kinevo::studio {
namespace {

// Engine blocks filled with a distinct byte each, so a block at the wrong offset shows.
struct Blocks {
  kvvCamera camera;
  kvvPerturb perturb;
  kvvOption vis_options;
  kvOption model_option;
  kvVisual model_visual;
  kvStatistic model_statistic;

  // The fill covers padding bytes too, so every byte of a block has a known value on the wire.
  Blocks() {
    std::memset(&camera, 0x11, sizeof(camera));
    std::memset(&perturb, 0x22, sizeof(perturb));
    std::memset(&vis_options, 0x33, sizeof(vis_options));
    std::memset(&model_option, 0x44, sizeof(model_option));
    std::memset(&model_visual, 0x55, sizeof(model_visual));
    std::memset(&model_statistic, 0x66, sizeof(model_statistic));
  }
  ViewerBlocks View() const {
    return {camera, perturb, vis_options, model_option, model_visual, model_statistic};
  }
};

// The id is the geom's index in the tests, which tells which geom ended up last after the limit is
// applied.
kvvGeom Geom(int id) {
  kvvGeom geom{};
  geom.objid = id;
  geom.type = kvGEOM_SPHERE;
  return geom;
}

std::vector<uint8_t> Payload(const Blocks& blocks, std::span<const uint8_t> state,
                             std::span<const uint8_t> flags, std::span<const kvvGeom> geoms,
                             ViewerInputState input = {}) {
  // The four different bytes of 0x11223344 expose the byte order, and -2 shows that the second
  // value keeps its sign as FE FF FF FF.
  return SerializeStatePayload(0x11223344u, -2, state, blocks.View(), flags, geoms, input);
}

TEST(StatePayloadTest, BytesFollowTheLayout) {
  const Blocks blocks;
  const std::vector<uint8_t> state = {0xAA, 0xBB, 0xCC};
  const std::vector<uint8_t> flags = {1, 0, 255};
  const ViewerInputState input{1, -1, 1, 5};
  const auto payload = Payload(blocks, state, flags, {}, input);
  // 1368 is the 12-byte header, 8 + 4 for the physics section besides the state, 8 + 1312 for the
  // viewer section and 8 + 16 for the input section.
  ASSERT_EQ(payload.size(), state.size() + 1368);

  const std::vector<uint8_t> head = {
      'K',  'V',  'W',  'S',  0x01, 0x00, 0x03, 0x00, 0x44, 0x33, 0x22, 0x11,  // header
      0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,                          // Physics, 3 + 4
      0xFE, 0xFF, 0xFF, 0xFF, 0xAA, 0xBB, 0xCC,                                // spec -2, state
      0x02, 0x00, 0x00, 0x00, 0x20, 0x05, 0x00, 0x00};                         // Viewer, 1312
  EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + head.size()), head);

  const uint8_t* body = payload.data() + head.size();
  // The blocks lie back to back without gaps: 72 + 144 = 216, 216 + 92 = 308, and so on up to
  // 1300, where the 12 render flags fill the body to 1312.
  const struct {
    size_t at, size;
    uint8_t fill;
  } blocks_at[] = {{0, 72, 0x11},    {72, 144, 0x22},  {216, 92, 0x33},
                   {308, 304, 0x44}, {612, 632, 0x55}, {1244, 56, 0x66}};
  for (const auto& b : blocks_at) {
    for (size_t i = 0; i < b.size; ++i) {
      ASSERT_EQ(body[b.at + i], b.fill) << "block at " << b.at << ", byte " << i;
    }
  }
  const std::vector<uint8_t> render_flags(body + 1300, body + 1312);
  // Three flags were given; the remaining nine slots are sent as zeros.
  EXPECT_EQ(render_flags, (std::vector<uint8_t>{1, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  const std::vector<uint8_t> tail = {
      0x04, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,   // ViewerInput, 16
      0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,   // mouse focus, camera -1
      0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};  // keyboard focus, generation 5
  EXPECT_EQ(std::vector<uint8_t>(body + 1312, payload.data() + payload.size()), tail);
}

TEST(StatePayloadTest, ExtraGeomsAddASectionOfAtMostTheLimit) {
  const Blocks blocks;
  const std::vector<uint8_t> state(40, 7);
  // The counts sit on both sides of the limit; the geom beyond it must be dropped without an
  // error.
  for (const size_t count : {size_t{1}, size_t{2}, kMaxExtraGeoms, kMaxExtraGeoms + 1}) {
    std::vector<kvvGeom> geoms;
    for (size_t i = 0; i < count; ++i) geoms.push_back(Geom(static_cast<int>(i)));
    const auto payload = Payload(blocks, state, {}, geoms);
    const size_t k = std::min(count, kMaxExtraGeoms);
    // The geom section adds its own 8-byte header to the 1368 fixed bytes, then 256 bytes for each
    // geom sent.
    ASSERT_EQ(payload.size(), state.size() + 1376 + 256 * k) << count;
    // The section count in the header rises from 3 to 4 with the geom section.
    EXPECT_EQ(wire::GetU16(payload.data() + 6), 4) << count;

    // Skips the header, the physics section (8 + 4 + state) and the viewer section (8 + 1312).
    const uint8_t* section = payload.data() + 12 + 8 + 4 + state.size() + 8 + 1312;
    EXPECT_EQ(wire::GetU32(section), 3u);
    EXPECT_EQ(wire::GetU32(section + 4), 256 * k);
    kvvGeom last;
    std::memcpy(&last, section + 8 + 256 * (k - 1), sizeof(last));
    EXPECT_EQ(last.objid, static_cast<int>(k - 1));
    EXPECT_EQ(0, std::memcmp(section + 8, geoms.data(), 256 * k));
    EXPECT_EQ(wire::GetU32(section + 8 + 256 * k), 4u);  // ViewerInput follows
    if (count > kMaxExtraGeoms) {
      EXPECT_EQ(payload.size(), MaxStatePayloadSize(state.size()));
    }
  }
}

TEST(StatePayloadTest, OnlyTheFirstTwelveRenderFlagsTravel) {
  const Blocks blocks;
  std::vector<uint8_t> flags(20);
  // The values run from 1 to 20, so a thirteenth flag would show up as 13 where the id of the next
  // section belongs.
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<uint8_t>(i + 1);
  const auto payload = Payload(blocks, {}, flags, {});
  ASSERT_EQ(payload.size(), 1368u);
  const uint8_t* flag_bytes = payload.data() + 12 + 8 + 4 + 8 + 1300;
  EXPECT_EQ(std::vector<uint8_t>(flag_bytes, flag_bytes + 12),
            std::vector<uint8_t>(flags.begin(), flags.begin() + 12));
  EXPECT_EQ(wire::GetU32(flag_bytes + 12), 4u);
}

TEST(StatePayloadTest, ViewerInputWireForm) {
  // Four 32-bit little-endian fields: 0x01020304 travels as 4, 3, 2, 1, and the second field is
  // signed.
  const struct {
    ViewerInputState input;
    std::array<uint8_t, 16> bytes;
  } cases[] = {
      {{}, {}},
      {{1, -1, 1, 5}, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 5, 0, 0, 0}},
      {{2, 0, 0, 0}, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{0, 0x01020304, 0, 0xFFFFFFFFu},
       {0, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeViewerInput(c.input), c.bytes);
}

TEST(StatePayloadTest, SizeLimits) {
  EXPECT_EQ(MaxStatePayloadSize(0), 263520u);
  EXPECT_EQ(MaxStatePayloadSize(100), 263620u);
  // Adding 263520 to this size gives SIZE_MAX + 1, one more than size_t holds; a state one byte
  // smaller lands exactly on SIZE_MAX.
  EXPECT_THROW(MaxStatePayloadSize(SIZE_MAX - 263519), std::length_error);
  EXPECT_EQ(MaxStatePayloadSize(SIZE_MAX - 263520), SIZE_MAX);

  // A state whose section length would not fit 32 bits is refused before any byte is read.
  const Blocks blocks;
  const uint8_t byte = 0;
  // Only one byte stands behind this span, so the length has to be checked before the state is
  // copied.
  const std::span<const uint8_t> too_long(&byte, kMaxPhysicsStateSize + 1);
  EXPECT_THROW(Payload(blocks, too_long, {}, {}), std::length_error);
}

}  // namespace
}  // namespace kinevo::studio
