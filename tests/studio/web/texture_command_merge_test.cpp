/*
 * Checks how a frame's texture commands are merged into the list of those still pending. One test
 * spells out the expected lists by hand; the other runs random frames through both
 * MergeTextureCommands and ReferenceMerge and compares the lists after each frame. Commands are
 * encoded byte vectors, so the helpers read the wire id and the operation back from the bytes.
 * ListedTextures supplies the size and content of a whole texture when updates pile up.
 */
#include "studio/web/texture_command_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "studio/web/byte_order.h"
#include "studio/web/ui_texture.h"

namespace kinevo::studio {
namespace {

using Commands = std::vector<std::vector<uint8_t>>;

constexpr int kMergeSide = 4;
const std::vector<uint8_t> kMergePixels(kMergeSide* kMergeSide * 4, 3);

// The rectangle starts at the origin of a 4x4 texture, so w and h set the command's weight: an
// update takes 32 + 4 * w * h bytes.
std::vector<uint8_t> MergeCommand(int32_t wire_id, TextureOp op, uint16_t w = kMergeSide,
                                  uint16_t h = kMergeSide) {
  if (op == TextureOp::DESTROY) return EncodeTextureDestroy(wire_id);
  return EncodeTextureMessage(
      wire_id, op, {TextureFormat::RGBA32, kMergeSide, kMergeSide, kMergePixels}, {0, 0, w, h});
}

int32_t WireIdOf(const std::vector<uint8_t>& command) {
  return static_cast<int32_t>(wire::GetU64(command.data() + 8));
}

TextureOp OpOf(const std::vector<uint8_t>& command) {
  return static_cast<TextureOp>(wire::GetU32(command.data() + 16));
}

// Textures 1 to 5 are listed; 5 cannot be sent whole. Others were not listed by the frame.
class ListedTextures final : public FrameTextures {
 public:
  std::optional<size_t> WholeSize(int32_t wire_id) const override {
    if (wire_id < 1 || wire_id > 5) return std::nullopt;
    return kTextureHeaderSize + kMergePixels.size();
  }
  // Texture 5 has a size but no content, which covers the case where the updates are over the
  // limit and still have to stay pending.
  std::optional<std::vector<uint8_t>> Whole(int32_t wire_id) const override {
    if (wire_id < 1 || wire_id > 4) return std::nullopt;
    return MergeCommand(wire_id, TextureOp::WHOLE);
  }
};

// The merge rule taken literally, one command at a time.
void ReferenceMerge(Commands& pending, Commands commands, const FrameTextures& textures) {
  std::set<int32_t> touched;
  for (std::vector<uint8_t>& command : commands) {
    const int32_t id = WireIdOf(command);
    if (OpOf(command) != TextureOp::UPDATE) {
      // The removal comes before the push below, or the command would remove itself.
      std::erase_if(pending, [&](const std::vector<uint8_t>& p) { return WireIdOf(p) == id; });
    } else {
      touched.insert(id);
    }
    pending.push_back(std::move(command));
  }
  // The set is walked by ascending id, which fixes the order in which replacement wholes are
  // appended; the comparison in the random test depends on it.
  for (int32_t id : touched) {
    size_t updates = 0, bytes = 0;
    for (const std::vector<uint8_t>& p : pending) {
      // Only updates are weighed; a pending whole does not count. A texture destroyed after its
      // update has none left and is passed over.
      if (WireIdOf(p) != id || OpOf(p) != TextureOp::UPDATE) continue;
      ++updates;
      bytes += p.size();
    }
    const std::optional<size_t> whole_size = textures.WholeSize(id);
    // Reaching a limit exactly is allowed: two 4x1 updates weigh 2 * 48 = 96 bytes, the same as
    // the 4x4 whole, and stay.
    if (!whole_size || (updates <= kPendingUpdatesPerTexture && bytes <= *whole_size)) continue;
    std::optional<std::vector<uint8_t>> whole = textures.Whole(id);
    if (!whole) continue;
    std::erase_if(pending, [&](const std::vector<uint8_t>& p) { return WireIdOf(p) == id; });
    pending.push_back(std::move(*whole));
  }
}

TEST(TextureCommandMergeTest, SupersedingAndPilingUpFollowTheOrderOfTheCommands) {
  const ListedTextures textures;
  Commands pending = {MergeCommand(1, TextureOp::UPDATE, 1, 1), MergeCommand(2, TextureOp::WHOLE),
                      MergeCommand(3, TextureOp::UPDATE, 1, 1)};
  // Both updates of texture 3 survive because 2 * 36 = 72 bytes is below the 96 of a whole.
  Commands frame = {MergeCommand(1, TextureOp::WHOLE), MergeCommand(1, TextureOp::UPDATE, 2, 2),
                    MergeCommand(6, TextureOp::DESTROY), MergeCommand(3, TextureOp::UPDATE, 1, 1)};
  MergeTextureCommands(pending, frame, textures);
  // The whole of texture 1 supersedes its pending update; what follows it in the frame stays.
  EXPECT_EQ(
      pending,
      (Commands{MergeCommand(2, TextureOp::WHOLE), MergeCommand(3, TextureOp::UPDATE, 1, 1),
                MergeCommand(1, TextureOp::WHOLE), MergeCommand(1, TextureOp::UPDATE, 2, 2),
                MergeCommand(6, TextureOp::DESTROY), MergeCommand(3, TextureOp::UPDATE, 1, 1)}));

  // Texture 1's pending commands now weigh more than the texture: one whole replaces them all.
  MergeTextureCommands(pending, {MergeCommand(1, TextureOp::UPDATE, kMergeSide, kMergeSide - 1)},
                       textures);
  // The updates of texture 1 weigh 48 + 80 = 128 bytes, over 96. The new whole goes to the end and
  // also replaces the older whole.
  EXPECT_EQ(pending,
            (Commands{MergeCommand(2, TextureOp::WHOLE), MergeCommand(3, TextureOp::UPDATE, 1, 1),
                      MergeCommand(6, TextureOp::DESTROY), MergeCommand(3, TextureOp::UPDATE, 1, 1),
                      MergeCommand(1, TextureOp::WHOLE)}));
}

TEST(TextureCommandMergeTest, MixedFramesMergeAsOneCommandAtATime) {
  const ListedTextures textures;
  // The fixed seed makes a failing sequence repeatable.
  std::mt19937 random(20240611);
  for (int sequence = 0; sequence < 200; ++sequence) {
    Commands merged, reference;
    for (int frame = 0; frame < 12; ++frame) {
      Commands commands;
      const int count = std::uniform_int_distribution<int>(0, 14)(random);
      for (int i = 0; i < count; ++i) {
        // The range takes in 5, which has no whole to send, and 6 and 7, which are not listed.
        const int32_t id = std::uniform_int_distribution<int32_t>(1, 7)(random);
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        const uint16_t w =
            static_cast<uint16_t>(std::uniform_int_distribution<int>(1, kMergeSide)(random));
        const TextureOp op = kind < 6   ? TextureOp::UPDATE
                             : kind < 8 ? TextureOp::WHOLE
                                        : TextureOp::DESTROY;
        commands.push_back(MergeCommand(id, op, w, 1));
      }
      MergeTextureCommands(merged, commands, textures);
      ReferenceMerge(reference, commands, textures);
      ASSERT_EQ(merged, reference) << "sequence " << sequence << ", frame " << frame;
      // Both lists are emptied together about once in four frames; otherwise pending commands
      // carry over into the next merge.
      if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {  // take_messages
        merged.clear();
        reference.clear();
      }
    }
  }
}

}  // namespace
}  // namespace kinevo::studio
