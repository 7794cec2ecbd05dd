// Dear ImGui textures answered by renderers in turn: the bridges of a context and the browser's
// stream each serve its frames now and then. Dear ImGui keeps one request per texture for one
// renderer; each renderer marks the textures it holds with itself as their BackendUserData, so
// that the next renderer knows which ones have no copy of its own that shows their pixels.
#pragma once

#include <imgui.h>

namespace kinevo {

// Dear ImGui's rule for a texture that its renderer destroyed: made again while it has pixels and
// no destroy of its own is planned.
inline void MarkTextureDestroyed(ImTextureData& texture) {
  texture.SetTexID(ImTextureID_Invalid);
  texture.BackendUserData = nullptr;
  texture.SetStatus(texture.Pixels != nullptr && !texture.WantDestroyNextFrame
                        ? ImTextureStatus_WantCreate
                        : ImTextureStatus_Destroyed);
}

enum class TextureTurn {
  kOwn,        // this renderer's own, or waiting to be created: served as usual
  kMakeAgain,  // another renderer answered it: this one makes it again, whole (its id is cleared)
  kForgotten,  // another renderer's copy is to be destroyed: marked destroyed, nothing to free here
  kLeft,       // another renderer's, and nothing is asked of this one
};

// What `renderer` does with `texture` this frame; the two turns taken from another renderer
// change the texture as they say.
inline TextureTurn TakeTextureTurn(ImTextureData& texture, const void* renderer) {
  if (texture.BackendUserData == renderer || texture.Status == ImTextureStatus_WantCreate) {
    return TextureTurn::kOwn;
  }
  switch (texture.Status) {
    case ImTextureStatus_OK:
    case ImTextureStatus_WantUpdates:
      texture.SetTexID(ImTextureID_Invalid);
      return TextureTurn::kMakeAgain;
    case ImTextureStatus_WantDestroy:
      MarkTextureDestroyed(texture);
      return TextureTurn::kForgotten;
    default:
      return TextureTurn::kLeft;
  }
}

}  // namespace kinevo
