// Picture in picture: small views beside the main view, each showing one of several image
// sources (typically other cameras rendered to textures) chosen from a combo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kinevo::studio {

// One image that a view can show.
struct PipSource {
  std::string name;
  uint64_t texture = 0;       // Dear ImGui texture id; 0: no image
  float aspect_ratio = 1.0f;  // width / height; 0 or less: square
};

// One open view.
struct PipState {
  int32_t camera = 0;    // index of the shown source in the sources list
  uint64_t texture = 0;  // that source's texture, written by pip_gui
};

// The size of a picture `width` wide with `aspect_ratio`; square when the ratio is not positive
// or would give a height that is not a finite number.
struct PipImageSize {
  float w, h;
};
PipImageSize PipPictureSize(float width, float aspect_ratio);

// Draws one row per view (a source combo, a remove button, the picture) and a "+" button that
// opens another view, into the current window. With no sources it draws nothing and leaves `pips`
// alone; with sources and no views it opens one. Clamps each view's source index into the list,
// copies the source's texture in, and removes the views whose button was pressed.
void pip_gui(const std::vector<PipSource>& sources, std::vector<PipState>* pips);

}  // namespace kinevo::studio
