// The largest sizes the renderer takes from its callers. Each is checked before anything is
// allocated or handed to the window system, where a larger one would end the process (an X
// error) or ask for more memory than a machine has.
#pragma once

#include <cstdint>

namespace kinevo {

// Side of a render target, and the extent (right and top edge) of the viewports drawn into the
// window or offscreen in one frame: OpenGL's usual maximum texture and viewport size.
inline constexpr int32_t kMaxSurfaceSide = 16384;

// Capacities of a mesh. The engine makes its buffers at their full capacity when the mesh is
// made, whether data follows or not, and counts their bytes in 32 bits: 2^24 vertices of an
// interleaved layout (at most 255 bytes) fit, as do the 2^27 wireframe entries of 4 bytes that
// 2^26 indices make. A software rasteriser takes seconds a gigabyte to make them.
inline constexpr int64_t kMaxMeshVertices = int64_t{1} << 24;
inline constexpr int64_t kMaxMeshIndices = int64_t{1} << 26;

// Side of a light's shadow map.
inline constexpr int32_t kMaxShadowMapSize = 8192;

// Resolutions of the built-in meshes of geoms, so that every member of the set keeps its vertex
// count within 16-bit indices (a box has 6 (nquad + 1)^2 vertices).
inline constexpr int32_t kMaxGeomStacks = 128;
inline constexpr int32_t kMaxGeomSlices = 128;
inline constexpr int32_t kMaxGeomQuads = 100;

}  // namespace kinevo
