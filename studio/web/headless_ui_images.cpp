// The headless interface's uploaded images: their textures, registered with Dear ImGui so that
// frame building streams them, and the hook that points draw commands naming an image id at them.
#include "studio/web/headless_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/imgui/imgui_current_context.h"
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
  // The list of the last frame's textures, which a renderer may read before the next frame ends,
  // must not keep a texture that is about to be freed.
  context->PlatformIO.Textures.find_erase(texture);
}

// Room in the context's list of user textures for one more, so that registering one allocates
// nothing (Dear ImGui's lists do not look at what their allocations return); false when the room
// cannot be allocated.
bool RoomForOneMoreImage(ImGuiContext* context) {
  ImVector<ImTextureData*>& list = context->UserTextures;
  if (list.Size < list.Capacity) return true;
  const int capacity = list._grow_capacity(list.Size + 1);
  void* data = IM_ALLOC(static_cast<size_t>(capacity) * sizeof(ImTextureData*));
  if (data == nullptr) return false;
  if (list.Size > 0)
    std::memcpy(data, list.Data, static_cast<size_t>(list.Size) * sizeof(list.Data[0]));
  IM_FREE(list.Data);
  list.Data = static_cast<ImTextureData**>(data);
  list.Capacity = capacity;
  return true;
}

// A new RGBA texture of width x height pixels that waits to be created, as
// ImTextureData::Create makes one, with room for the one update rectangle that a re-upload
// records. Create measures the pixels in int and writes through Dear ImGui's allocation without
// looking at it, so everything is allocated here first; null when any allocation fails, having
// freed the others. The pixels are not cleared: the caller fills them all.
ImTextureData* NewImageTexture(int width, int height) {
  const size_t pixel_bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  void* object = IM_ALLOC(sizeof(ImTextureData));
  void* pixels = IM_ALLOC(pixel_bytes);
  void* update = IM_ALLOC(sizeof(ImTextureRect));
  if (object == nullptr || pixels == nullptr || update == nullptr) {
    IM_FREE(object);
    IM_FREE(pixels);
    IM_FREE(update);
    return nullptr;
  }
  ImTextureData* texture = IM_PLACEMENT_NEW(object) ImTextureData();
  texture->Format = ImTextureFormat_RGBA32;
  texture->Status = ImTextureStatus_WantCreate;
  texture->Width = width;
  texture->Height = height;
  texture->BytesPerPixel = 4;
  texture->Pixels = static_cast<unsigned char*>(pixels);
  texture->UsedRect = {0, 0, static_cast<unsigned short>(width),
                       static_cast<unsigned short>(height)};
  texture->UpdateRect = {static_cast<unsigned short>(~0), static_cast<unsigned short>(~0), 0, 0};
  texture->Updates.Data = static_cast<ImTextureRect*>(update);
  texture->Updates.Capacity = 1;
  return texture;
}

}  // namespace

uint64_t HeadlessUi::UploadImage(uint64_t id, std::span<const uint8_t> pixels, int width,
                                 int height, int bytes_per_pixel) {
  if (std::optional<std::string> refusal = ImageUploadRefusal(
          width, height, bytes_per_pixel, pixels.size(), kMaxImageSide, PixelBytes::AT_LEAST)) {
    throw ImageRefused(*refusal);
  }
  // The image travels as one Texture command, whose size field is 32 bits.
  const uint64_t rgba_bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (rgba_bytes > kMaxTextureCommandSize - kTextureHeaderSize) {
    throw ImageRefused(PrintfText(
        "UploadImage: image of %dx%d pixels is larger than one texture command of %llu bytes",
        width, height, static_cast<unsigned long long>(kMaxTextureCommandSize)));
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
  // Any thread uploads, beside the frames and the drop of whichever context is current.
  const UncountedImGuiAllocations uncounted;
  auto found = id == 0 ? images_.end() : images_.find(id);
  if (found == images_.end() && images_.size() >= kMaxUploadedImages) {
    // Nothing frees an image but its replacement at another size: uploads that each ask for a
    // new id would otherwise hold memory without end.
    throw ImageRefused(
        PrintfText("UploadImage: a headless interface holds at most %zu images; upload "
                   "under the id of one of them to replace it",
                   kMaxUploadedImages));
  }
  if (found != images_.end()) {
    ImTextureData& texture = *found->second;
    if (texture.Width == width && texture.Height == height) {
      copy_pixels(texture.Pixels);
      const ImTextureRect whole = {0, 0, static_cast<unsigned short>(width),
                                   static_cast<unsigned short>(height)};
      texture.UpdateRect = whole;
      texture.UsedRect = whole;
      texture.Updates.resize(0);
      texture.Updates.push_back(whole);  // within the room made with the texture
      if (texture.Status != ImTextureStatus_WantCreate) {
        texture.SetStatus(ImTextureStatus_WantUpdates);
      }
      return id;
    }
  }

  // A new image is made and filled, and room is made to register it and to keep the one it
  // replaces, before anything changes, so that an upload that runs out of memory leaves every
  // image as it was.
  ImageTexture texture(NewImageTexture(width, height));
  if (!texture || !RoomForOneMoreImage(imgui_)) throw std::bad_alloc();
  copy_pixels(texture->Pixels);
  if (found != images_.end()) retired_.reserve(retired_.size() + 1);
  // Another size: the new image gets an id of its own (the old one still holds its id here).
  const uint64_t new_id = id == 0 || found != images_.end() ? TakeImageId() : id;
  auto [slot, inserted] = images_.try_emplace(new_id);
  if (found != images_.end()) {
    RetireImage(std::move(found->second));
    images_.erase(found);
  }
  if (!inserted && slot->second) {
    // Not reached while ids are taken as above; a texture still registered is never freed.
    UnregisterImage(imgui_, slot->second.get());
  }
  ImTextureData* raw = texture.get();
  slot->second = std::move(texture);
  RegisterImage(imgui_, raw);  // within the room made above
  return new_id;
}

void HeadlessUi::RetireImage(ImageTexture texture) {
  if (texture->TexID == ImTextureID_Invalid && texture->BackendUserData == nullptr &&
      !imgui_->PlatformIO.Textures.contains(texture.get())) {
    // No renderer holds a texture of it, and no frame has ended since it came: no draw command
    // points at it either.
    UnregisterImage(imgui_, texture.get());
    return;
  }
  // Dear ImGui's own request, as its font atlas makes for a texture it replaced: the renderers
  // destroy their texture, and the image stays listed until they have. No frame draws it again,
  // and no renderer reads the pixels of a texture it is asked to destroy.
  texture->WantDestroyNextFrame = true;
  texture->SetStatus(ImTextureStatus_WantDestroy);
  texture->UnusedFrames = 0;
  texture->DestroyPixels();
  retired_.push_back(std::move(texture));  // within the room made by the caller
}

void HeadlessUi::ReleaseRetiredImages(ImGuiContext* context) {
  std::erase_if(retired_, [context](ImageTexture& texture) {
    if (texture->Status == ImTextureStatus_Destroyed ||
        (texture->TexID == ImTextureID_Invalid && texture->BackendUserData == nullptr)) {
      UnregisterImage(context, texture.get());
      return true;
    }
    ++texture->UnusedFrames;
    return false;
  });
}

HeadlessUi* HeadlessUi::OfContext(ImGuiContext* context) {
  if (context == nullptr) return nullptr;
  // The texture hook, added with every interface's context, names its interface.
  for (const ImGuiContextHook& hook : context->Hooks) {
    if (hook.Callback == &HeadlessUi::ResolveUserTextures) {
      return static_cast<HeadlessUi*>(hook.UserData);
    }
  }
  return nullptr;
}

void HeadlessUi::ResolveUserTextures(ImGuiContext* context, ImGuiContextHook* hook) {
  HeadlessUi* self = static_cast<HeadlessUi*>(hook->UserData);
  if (self == nullptr || context == nullptr) return;
  self->ReleaseRetiredImages(context);
  if (self->images_.empty()) return;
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
