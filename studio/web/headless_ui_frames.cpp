// The headless interface's frames: Dear ImGui's texture requests answered with texture commands,
// each finished frame stored for the session it belongs to, and the newest one handed out with
// the commands that must precede it.
#include "studio/web/headless_ui.h"

#include <imgui.h>

#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "platform/imgui/texture_turns.h"
#include "studio/web/draw_data_encoder.h"
#include "studio/web/frame_command.h"
#include "studio/web/texture_command_merge.h"
#include "studio/web/ui_log.h"
#include "studio/web/ui_protocol.h"
#include "studio/web/ui_texture.h"

namespace kinevo::studio {
namespace {

TexturePixels PixelsOf(const ImTextureData& texture) {
  TexturePixels pixels;
  pixels.format =
      texture.Format == ImTextureFormat_Alpha8 ? TextureFormat::ALPHA8 : TextureFormat::RGBA32;
  pixels.width = texture.Width;
  pixels.height = texture.Height;
  if (texture.Pixels != nullptr && texture.Width > 0 && texture.Height > 0) {
    pixels.pixels = {texture.Pixels, static_cast<size_t>(texture.Width) *
                                         static_cast<size_t>(texture.Height) *
                                         static_cast<size_t>(TextureBytesPerPixel(pixels.format))};
  }
  return pixels;
}

int32_t WireIdOf(const ImTextureData& texture) {
  return static_cast<int32_t>(static_cast<uint64_t>(texture.TexID));
}

// The whole-texture command, or nothing (logged) when the texture cannot travel.
bool AppendWhole(const ImTextureData& texture, std::vector<std::vector<uint8_t>>& out) {
  if (texture.Width < 1 || texture.Height < 1 || texture.Width > kMaxImageSide ||
      texture.Height > kMaxImageSide || texture.Pixels == nullptr) {
    KV_UI_LOG(ERROR, "BuildFrame: texture %d of %dx%d pixels cannot be sent",
              static_cast<int>(WireIdOf(texture)), texture.Width, texture.Height);
    return false;
  }
  try {
    out.push_back(EncodeTextureMessage(
        WireIdOf(texture), TextureOp::WHOLE, PixelsOf(texture),
        {0, 0, static_cast<uint16_t>(texture.Width), static_cast<uint16_t>(texture.Height)}));
  } catch (const std::length_error& e) {
    KV_UI_LOG(ERROR, "BuildFrame: texture %d cannot be sent: %s",
              static_cast<int>(WireIdOf(texture)), e.what());
    return false;
  }
  return true;
}

// The update command for the texture's update rectangle; a rectangle that is not inside the
// texture sends the whole texture instead.
void AppendUpdate(const ImTextureData& texture, std::vector<std::vector<uint8_t>>& out) {
  const ImTextureRect& r = texture.UpdateRect;
  if (r.x == 0 && r.y == 0 && r.w == texture.Width && r.h == texture.Height) {
    AppendWhole(texture, out);
    return;
  }
  if (r.w == 0 || r.h == 0) return;
  try {
    out.push_back(EncodeTextureMessage(WireIdOf(texture), TextureOp::UPDATE, PixelsOf(texture),
                                       {r.x, r.y, r.w, r.h}));
  } catch (const std::out_of_range&) {
    AppendWhole(texture, out);
  }
}

// Destroy commands for the wire textures that no longer stand for a texture of the context's list
// `textures` (a bridge made it since, or it is gone); the browser holds the others, marked `tag`.
void ReleaseReplacedWireTextures(const ImVector<ImTextureData*>& textures, const void* tag,
                                 std::map<int32_t, const ImTextureData*>& live,
                                 std::vector<std::vector<uint8_t>>& commands) {
  const std::unordered_set<const ImTextureData*> listed(textures.begin(), textures.end());
  for (auto it = live.begin(); it != live.end();) {
    // The pointer is compared before it is read: a texture no longer listed may be freed.
    const ImTextureData* texture = it->second;
    if (listed.count(texture) && texture->BackendUserData == tag &&
        WireIdOf(*texture) == it->first) {
      ++it;
      continue;
    }
    commands.push_back(EncodeTextureDestroy(it->first));
    it = live.erase(it);
  }
}

// The textures that one frame's walk saw, by wire id, for merging its commands.
class SeenTextures final : public FrameTextures {
 public:
  explicit SeenTextures(const std::map<int32_t, ImTextureData*>& seen) : seen_(seen) {}

  std::optional<size_t> WholeSize(int32_t wire_id) const override {
    const auto found = seen_.find(wire_id);
    if (found == seen_.end()) return std::nullopt;
    const ImTextureData& texture = *found->second;
    return kTextureHeaderSize + static_cast<size_t>(texture.Width) *
                                    static_cast<size_t>(texture.Height) *
                                    static_cast<size_t>(texture.BytesPerPixel);
  }

  std::optional<std::vector<uint8_t>> Whole(int32_t wire_id) const override {
    const auto found = seen_.find(wire_id);
    std::vector<std::vector<uint8_t>> whole;
    if (found == seen_.end() || !AppendWhole(*found->second, whole)) return std::nullopt;
    return std::move(whole.front());
  }

 private:
  const std::map<int32_t, ImTextureData*>& seen_;
};

// The frame's cursor and display rectangle; all zero without valid draw data.
FrameRecord FrameOf(const ImDrawData* draw_data, int32_t mouse_cursor) {
  FrameRecord record;
  EncodeDrawData(draw_data && draw_data->Valid ? draw_data : nullptr, mouse_cursor, record);
  return record;
}

}  // namespace

void HeadlessUi::BuildFrame(int32_t mouse_cursor) {
  bool resend_all = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!FrameBelongsToSession()) return;
    resend_all = std::exchange(resend_all_, false);
  }

  // A frame that runs out of memory may have marked textures as sent whose commands it never
  // stored: the next frame sends every texture whole again.
  try {
    // Play the renderer's part in Dear ImGui's texture protocol.
    std::vector<std::vector<uint8_t>> commands;
    std::map<int32_t, ImTextureData*> seen;
    const auto create = [&](ImTextureData* texture) {
      if (next_texture_id_ == INT32_MAX) {
        KV_UI_LOG(ERROR, "BuildFrame: out of wire texture ids");
        return;
      }
      // The id is spent once the command is made: a frame that runs out of memory here leaves
      // the texture waiting to be created under the same id.
      const int32_t id = next_texture_id_;
      texture->SetTexID(static_cast<ImTextureID>(id));
      AppendWhole(*texture, commands);
      live_textures_[id] = texture;
      ++next_texture_id_;
      texture->BackendUserData = this;
      texture->SetStatus(ImTextureStatus_OK);
      seen[id] = texture;
    };
    // Frames ended by another renderer (a bridge), or a texture made again here, leave wire
    // textures that stand for nothing now.
    const ImVector<ImTextureData*>& textures = ImGui::GetPlatformIO().Textures;
    bool remade = ImGui::GetFrameCount() - last_built_frame_ > 1;
    last_built_frame_ = ImGui::GetFrameCount();
    for (ImTextureData* texture : textures) {
      if (texture == nullptr) continue;
      // A texture that a bridge answered (or made since the browser did) has no copy in the
      // browser that shows its pixels.
      const TextureTurn turn = TakeTextureTurn(*texture, this);
      if (turn == TextureTurn::kMakeAgain) create(texture);
      if (turn != TextureTurn::kOwn) {
        remade = remade || turn != TextureTurn::kLeft;
        continue;
      }
      switch (texture->Status) {
        case ImTextureStatus_OK:
          if (resend_all) AppendWhole(*texture, commands);
          seen[WireIdOf(*texture)] = texture;
          break;
        case ImTextureStatus_Destroyed:
          break;
        case ImTextureStatus_WantCreate:
          create(texture);
          break;
        case ImTextureStatus_WantUpdates:
          if (resend_all) {
            AppendWhole(*texture, commands);
          } else {
            AppendUpdate(*texture, commands);
          }
          texture->SetStatus(ImTextureStatus_OK);
          seen[WireIdOf(*texture)] = texture;
          break;
        case ImTextureStatus_WantDestroy:
          if (texture->UnusedFrames > 0) {
            const int32_t id = WireIdOf(*texture);
            if (live_textures_.erase(id)) commands.push_back(EncodeTextureDestroy(id));
            MarkTextureDestroyed(*texture);
          } else {
            if (resend_all) AppendWhole(*texture, commands);
            seen[WireIdOf(*texture)] = texture;
          }
          break;
      }
    }
    if (remade) ReleaseReplacedWireTextures(textures, this, live_textures_, commands);
    FrameRecord record = FrameOf(ImGui::GetDrawData(), mouse_cursor);

    std::lock_guard<std::mutex> lock(mutex_);
    // The session may have ended or changed while the frame was built.
    if (!FrameBelongsToSession()) return;
    MergeTextureCommands(pending_textures_, std::move(commands), SeenTextures(seen));
    current_frame_ = std::move(record);
    frame_ready_ = true;
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lock(mutex_);
    resend_all_ = true;
    throw;
  }
}

std::vector<std::vector<uint8_t>> HeadlessUi::TakeMessages() {
  std::vector<std::vector<uint8_t>> messages;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!active_ || !frame_ready_) return messages;

  const bool full = !have_last_ || full_frame_wanted_;
  std::vector<uint8_t> frame =
      EncodeFrameMessage(current_frame_, next_frame_index_, full ? nullptr : &last_frame_);
  frame_ready_ = false;
  if (frame.empty()) {
    // Pending commands wait for the next frame; the index does not move.
    KV_UI_LOG(ERROR, "TakeMessages: dropping a draw frame larger than %zu bytes",
              kUiMaxMessageSize);
    return messages;
  }

  messages.reserve(pending_textures_.size() + pending_texts_.size() + 1);
  for (std::vector<uint8_t>& command : pending_textures_) messages.push_back(std::move(command));
  for (std::vector<uint8_t>& command : pending_texts_) messages.push_back(std::move(command));
  messages.push_back(std::move(frame));
  pending_textures_.clear();
  pending_texts_.clear();

  if (full) full_frame_wanted_ = false;
  last_frame_ = std::move(current_frame_);
  current_frame_ = FrameRecord();
  have_last_ = true;
  ++next_frame_index_;
  return messages;
}

}  // namespace kinevo::studio
