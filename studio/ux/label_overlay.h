// The label overlay: the Studio's label callback for its model scenes. Each text label of the
// scene is drawn, white over a black shadow, into one transparent, input-less window "labels" that
// covers the display.
#pragma once

#include <imgui.h>

#include <optional>

namespace kinevo::studio {

// Where a label at normalised device coordinates (x, y, z) starts on a display of `display` size:
// centred horizontally on the point (half of ceil(text_width) to its left), its top edge at the
// point's height. None when x, y or z lies outside [-1, 1] (or is not a number).
std::optional<ImVec2> LabelTextPosition(float text_width, float x, float y, float z,
                                        ImVec2 display);

inline constexpr float kLabelShadowOffset = 2.0f;

// Draws `text` (may be null: nothing is drawn, the window is still begun) at the point (x, y, z)
// into the current Dear ImGui frame. Without a current context or outside a frame it does nothing.
void DrawLabelOverlay(const char* text, float x, float y, float z);

}  // namespace kinevo::studio
