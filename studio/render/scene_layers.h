// The layers of the renderer's scenes: bits of a renderable's layer mask and of a view's visible
// layers. A renderable's material picks its layer; the views pick which layers they draw.
#pragma once

#include <cstdint>

namespace kinevo {

// The engine's default layer: the skybox, and renderables until they are given a mask.
inline constexpr uint8_t kSkyboxLayer = 1;
// Ordinary renderables; the only layer the plain (depth and segmentation) view draws.
inline constexpr uint8_t kSceneLayer = 2;
// Decorations.
inline constexpr uint8_t kDecorLayer = 4;
// Selected renderables, in addition to their own layer: the selection outline draws these.
inline constexpr uint8_t kSelectedLayer = 8;
// The haze renderable.
inline constexpr uint8_t kHazeLayer = 16;
inline constexpr uint8_t kAllLayers = 0xFF;

}  // namespace kinevo
