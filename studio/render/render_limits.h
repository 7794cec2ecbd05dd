// The largest sizes the renderer takes from its callers. Each is checked before anything is
// allocated or handed to the window system, where a larger one would end the process (an X
// error) or ask for more memory than a machine has.
#pragma once

#include <cstdint>

namespace kinevo {

// Side of a render target, and the extent (right and top edge) of the viewports drawn into the
// window or offscreen in one frame: OpenGL's usual maximum texture and viewport size.
inline constexpr int32_t kMaxSurfaceSide = 16384;

// Side of a light's shadow map.
inline constexpr int32_t kMaxShadowMapSize = 8192;

// Resolutions of the built-in meshes of geoms, so that every member of the set keeps its vertex
// count within 16-bit indices (a box has 6 (nquad + 1)^2 vertices).
inline constexpr int32_t kMaxGeomStacks = 128;
inline constexpr int32_t kMaxGeomSlices = 128;
inline constexpr int32_t kMaxGeomQuads = 100;

}  // namespace kinevo
