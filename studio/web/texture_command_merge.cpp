/*
 * Folds one frame's texture commands into the list still pending, so that the list does not grow
 * with work that later commands make pointless. MergeTextureCommands first drops what a later
 * non-update command for the same texture supersedes, then appends the rest in order.
 * MergeUpdatePiles then swaps long piles of updates for one whole texture taken from the
 * FrameTextures.
 */
#include "studio/web/texture_command_merge.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "studio/web/byte_order.h"
#include "studio/web/ui_texture.h"

namespace kinevo::studio {
namespace {

struct MergeKey {
  int32_t wire_id = 0;
  TextureOp op = TextureOp::WHOLE;
};

// Reads the texture id at byte 8 and the operation at byte 16, so a command must have at least 20
// bytes.
MergeKey MergeKeyOf(const std::vector<uint8_t>& command) {
  return {static_cast<int32_t>(wire::GetU64(command.data() + 8)),
          static_cast<TextureOp>(wire::GetU32(command.data() + 16))};
}

struct UpdatePile {
  size_t updates = 0;
  size_t bytes = 0;
};

// Replaces the piled-up updates of the textures in `updated` (ascending, unique) that hold more
// than a few updates, or more bytes than the texture, by one whole-texture command each.
void MergeUpdatePiles(std::vector<std::vector<uint8_t>>& pending,
                      const std::vector<int32_t>& updated, const FrameTextures& textures) {
  std::unordered_map<int32_t, UpdatePile> piles;
  piles.reserve(updated.size());
  for (int32_t id : updated) piles.emplace(id, UpdatePile{});
  for (const std::vector<uint8_t>& command : pending) {
    const MergeKey key = MergeKeyOf(command);
    if (key.op != TextureOp::UPDATE) continue;
    const auto pile = piles.find(key.wire_id);
    if (pile == piles.end()) continue;
    ++pile->second.updates;
    pile->second.bytes += command.size();
  }

  std::unordered_set<int32_t> replaced;
  std::vector<std::vector<uint8_t>> wholes;
  for (int32_t id : updated) {
    const UpdatePile& pile = piles[id];
    const std::optional<size_t> whole_size = textures.WholeSize(id);
    if (!whole_size) continue;
    // A pile stays only while it is within both limits; a count exactly at the limit still stays.
    if (pile.updates <= kPendingUpdatesPerTexture && pile.bytes <= *whole_size) continue;
    std::optional<std::vector<uint8_t>> whole = textures.Whole(id);
    // The id is marked as replaced only once its whole texture is in hand; otherwise its updates
    // stay pending.
    if (!whole) continue;
    replaced.insert(id);
    wholes.push_back(std::move(*whole));
  }
  if (wholes.empty()) return;
  // This removes the texture's commands of every kind, which the whole texture appended below
  // makes up for.
  std::erase_if(pending, [&](const std::vector<uint8_t>& command) {
    return replaced.count(MergeKeyOf(command).wire_id) != 0;
  });
  for (std::vector<uint8_t>& whole : wholes) pending.push_back(std::move(whole));
}

}  // namespace

void MergeTextureCommands(std::vector<std::vector<uint8_t>>& pending,
                          std::vector<std::vector<uint8_t>> commands,
                          const FrameTextures& textures) {
  // Where each texture's last whole texture or destroy of this frame stands: it supersedes the
  // texture's pending commands and its own earlier commands of this frame.
  std::unordered_map<int32_t, size_t> last_superseding;
  std::vector<int32_t> updated;
  for (size_t i = 0; i < commands.size(); ++i) {
    const MergeKey key = MergeKeyOf(commands[i]);
    if (key.op == TextureOp::UPDATE) {
      // Updates that are superseded later are listed too. That does no harm, because piles are
      // counted from what is left in pending.
      updated.push_back(key.wire_id);
    } else {
      last_superseding[key.wire_id] = i;
    }
  }
  // Pending is purged before this frame's commands are added, or the superseding commands would be
  // erased with the old ones.
  if (!last_superseding.empty()) {
    std::erase_if(pending, [&](const std::vector<uint8_t>& command) {
      return last_superseding.count(MergeKeyOf(command).wire_id) != 0;
    });
  }
  for (size_t i = 0; i < commands.size(); ++i) {
    const auto last = last_superseding.find(MergeKeyOf(commands[i]).wire_id);
    // For update, whole, update on one texture, the last superseding index is 1: command 0 is
    // dropped, 1 and 2 are kept.
    if (last != last_superseding.end() && i < last->second) continue;
    pending.push_back(std::move(commands[i]));
  }

  if (updated.empty()) return;
  // A repeated id would append the same whole texture twice.
  std::sort(updated.begin(), updated.end());
  updated.erase(std::unique(updated.begin(), updated.end()), updated.end());
  MergeUpdatePiles(pending, updated, textures);
}

}  // namespace kinevo::studio
