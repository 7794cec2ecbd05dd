// The panels that edit what the scene shows and how: the visualisation settings, the model
// elements and render flags, and the visibility groups. They draw into the current window and
// edit the structures in place; the model scene takes the changes when it next reads them.
#pragma once

#include <kinevo/kinevo.h>

#include <array>
#include <cstdint>

namespace kinevo::studio {

inline constexpr float kDefaultPanelMinWidth = 150.0f;
inline constexpr int kMinShadowSize = 8;

// The Studio's twelve scene render flags, in the order of kvRNDSTRING; 0 is off.
using RenderFlagArray = std::array<uint8_t, kvNRNDFLAG>;

// Tree depth and flex layer, then the sections Headlight, Free Camera, Global, Quality, Mapping,
// Scale and Colors of the model's visual settings. `min_width` is not used.
void visualization_gui(kvModel* model, kvvOption* vis_options, kvvCamera* camera, float min_width);
// Toggle buttons for the 31 visualisation flags ("Model Elements") and the 12 render flags
// ("Render Flags"), in up to six columns of at least `min_width`.
void rendering_gui(const kvModel* model, kvvOption* vis_options, RenderFlagArray* render_flags,
                   float min_width);
// Toggle buttons for the six groups of geoms, sites, joints, tendons, actuators, flexes and skins.
void groups_gui(const kvModel* model, kvvOption* vis_options, float min_width);

// The shadow-map size after the user typed `typed` (at least 8), or stepped it down (direction
// < 0) or up (> 0) along the preferred numbers (never below 8).
int ShadowSizeTyped(int typed);
int ShadowSizeStepped(int value, int direction);

}  // namespace kinevo::studio
