// The texture commands that wait for take_messages, and how each frame's commands join them: a
// whole texture or a destroy supersedes everything still waiting for its texture, and the updates
// of one texture that pile up while frames are not taken become one whole-texture command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kinevo::studio {

// Sub-rectangle updates of one texture that may wait for take_messages; past this count, or once
// they hold more bytes than the whole texture, they merge into one whole-texture command.
inline constexpr size_t kPendingUpdatesPerTexture = 8;

// The textures of the frame whose commands are merged, by wire id.
class FrameTextures {
 public:
  // Bytes of the texture's whole-texture command; nothing when the frame did not list it.
  virtual std::optional<size_t> WholeSize(int32_t wire_id) const = 0;
  // The texture's whole-texture command; nothing when it cannot be sent.
  virtual std::optional<std::vector<uint8_t>> Whole(int32_t wire_id) const = 0;

 protected:
  ~FrameTextures() = default;
};

// Adds one frame's TextureCommands, in their order, to the pending ones. The result is that of
// taking the commands one by one, a whole texture or a destroy first removing every pending
// command of its texture, and then replacing the piled-up updates of each texture that this
// frame updated (in ascending wire id order). It takes time linear in the pending and the new
// commands, however many textures they name.
void MergeTextureCommands(std::vector<std::vector<uint8_t>>& pending,
                          std::vector<std::vector<uint8_t>> commands,
                          const FrameTextures& textures);

}  // namespace kinevo::studio
