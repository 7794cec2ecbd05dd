// The headless interface's uploaded images: their textures, registered with Dear ImGui so that
// frame building streams them, and the hook that points draw commands naming an image id at them.
#include "studio/web/headless_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <utility>

#include "studio/web/image_upload_check.h"
#include "studio/web/printf_text.h"
#include "studio/web/ui_protocol.h"
#include "studio/web/ui_texture.h"

namespace kinevo::studio {

void HeadlessUi::TextureDeleter::operator()(ImTextureData* texture) const {
  IM_DELETE(texture);
}

uint64_t HeadlessUi::TakeImageId() {
  // Ids that Python chose itself are skipped, so that no image is ever overwritten by another.
  while (next_image_id_ == 0 || images_.count(next_image_id_)) ++next_image_id_;
  return next_image_id_++;
}

namespace {

// Dear ImGui's RegisterUserTexture and UnregisterUserTexture on a given context: an upload from
// another thread must not change which context is current while that thread's frame draws.
void RegisterImage(ImGuiContext* context, ImTextureData* texture) {
  texture->RefCount++;
  context->UserTextures.push_back(texture);
}

void UnregisterImage(ImGuiContext* context, ImTextureData* texture) {
  texture->RefCount--;
  context->UserTextures.find_erase(texture);
}

}  // namespace

uint64_t HeadlessUi::UploadImage(uint64_t id, std::span<const uint8_t> pixels, int width,
                                 int height, int bytes_per_pixel) {
  if (std::optional<std::string> refusal = ImageUploadRefusal(
          width, height, bytes_per_pixel, pixels.size(), kMaxImageSide, PixelBytes::AT_LEAST)) {
    throw ImageRefused(*refusal);
  }
  // The image travels as one Texture command.
  const uint64_t rgba_bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (rgba_bytes > kUiMaxMessageSize - kTextureHeaderSize) {
    throw ImageRefused(
        PrintfText("UploadImage: image of %dx%d pixels is larger than one message of %zu bytes",
                   width, height, kUiMaxMessageSize));
  }
  const size_t pixel_count = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto copy_pixels = [&](uint8_t* out) {
    if (bytes_per_pixel == 4) {
      std::memcpy(out, pixels.data(), pixel_count * 4);
      return;
    }
    const uint8_t* in = pixels.data();
    for (size_t i = 0; i < pixel_count; ++i, in += 3, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
    }
  };

  std::lock_guard<std::mutex> lock(images_mutex_);
  auto found = id == 0 ? images_.end() : images_.find(id);
  if (found == images_.end() && images_.size() >= kMaxUploadedImages) {
    // Nothing frees an image but its replacement at another size: uploads that each ask for a
    // new id would otherwise hold memory without end.
    throw ImageRefused(
        PrintfText("UploadImage: a headless interface holds at most %zu images; upload "
                   "under the id of one of them to replace it",
                   kMaxUploadedImages));
  }
  if (id == 0) id = TakeImageId();
  if (found != images_.end()) {
    ImTextureData& texture = *found->second;
    if (texture.Width == width && texture.Height == height) {
      copy_pixels(texture.Pixels);
      const ImTextureRect whole = {0, 0, static_cast<unsigned short>(width),
                                   static_cast<unsigned short>(height)};
      texture.UpdateRect = whole;
      texture.UsedRect = whole;
      texture.Updates.resize(0);
      texture.Updates.push_back(whole);
      if (texture.Status != ImTextureStatus_WantCreate) {
        texture.SetStatus(ImTextureStatus_WantUpdates);
      }
      return id;
    }
    // Another size: the old image goes (its wire id is destroyed by the next frame's sweep) and
    // the new one gets an id of its own.
    UnregisterImage(imgui_, found->second.get());
    images_.erase(found);
    id = TakeImageId();
  }

  ImageTexture texture(IM_NEW(ImTextureData)());
  texture->Create(ImTextureFormat_RGBA32, width, height);
  copy_pixels(texture->Pixels);
  texture->UsedRect = {0, 0, static_cast<unsigned short>(width),
                       static_cast<unsigned short>(height)};
  ImTextureData* raw = texture.get();
  auto [slot, inserted] = images_.try_emplace(id);
  if (!inserted && slot->second) {
    // Not reached while ids are taken as above; a texture still registered is never freed.
    UnregisterImage(imgui_, slot->second.get());
  }
  slot->second = std::move(texture);
  RegisterImage(imgui_, raw);
  return id;
}

void HeadlessUi::ResolveUserTextures(ImGuiContext* context, ImGuiContextHook* hook) {
  HeadlessUi* self = static_cast<HeadlessUi*>(hook->UserData);
  if (self == nullptr || context == nullptr || self->images_.empty()) return;
  for (ImGuiWindow* window : context->Windows) {
    if (window == nullptr || window->DrawList == nullptr) continue;
    for (ImDrawCmd& cmd : window->DrawList->CmdBuffer) {
      if (cmd.TexRef._TexData != nullptr) continue;
      const auto found = self->images_.find(static_cast<uint64_t>(cmd.TexRef._TexID));
      if (found == self->images_.end() || !found->second) continue;
      cmd.TexRef._TexData = found->second.get();
      cmd.TexRef._TexID = ImTextureID_Invalid;
    }
  }
}

}  // namespace kinevo::studio
