// The largest sizes the renderer takes from its callers. Each is checked before anything is
// allocated or handed to the window system, where a larger one would end the process (an X
// error) or ask for more memory than a machine has.
#pragma once

#include <cstdint>
#include <string>

#include "studio/render/render_types.h"

namespace kinevo {

// Side of a render target, and the extent (right and top edge) of the viewports drawn into the
// window or offscreen in one frame: OpenGL's usual maximum texture and viewport size.
inline constexpr int32_t kMaxSurfaceSide = 16384;

// The engine counts vertices, indices and the bytes of a vertex or index buffer in 32 bits: a
// larger count wraps, and the engine then makes a buffer of the wrapped size (2^31 - 1 two-float
// vertices gave one of 2^32 - 8 bytes). Buffers are made at full capacity and llvmpipe fills them
// with zeros on the engine's driver thread, so a buffer of a few GiB keeps the next wait for the
// engine busy for as long as that takes.
inline constexpr uint64_t kMaxEngineBufferBytes = UINT32_MAX;

// Side of a light's shadow map.
inline constexpr int32_t kMaxShadowMapSize = 8192;

// Vertices that a built-in mesh's 16-bit indices address.
inline constexpr int64_t kMaxBuiltinMeshVertices = 65536;

// Vertex count of the largest member of the built-in mesh set of a resolution (counts below 1
// stand for 1, as in the builders). Counts too large for any set give a count above
// kMaxBuiltinMeshVertices, not the exact one.
int64_t LargestBuiltinMeshVertices(int32_t nstack, int32_t nslice, int32_t nquad);

// Why no built-in mesh set is made at this resolution (a member would have more vertices than
// its 16-bit indices address), or empty when one is.
std::string BuiltinResolutionProblem(int32_t nstack, int32_t nslice, int32_t nquad);

// Why the engine cannot take a mesh configuration of a valid attribute count: two attributes of
// one usage (the engine has one slot per usage), or a vertex, index or wireframe buffer whose
// bytes pass kMaxEngineBufferBytes. Empty when it can. Negative capacities are not looked at.
std::string MeshUsageProblem(const kvrfMeshConfig_& config);
std::string MeshCapacityProblem(const kvrfMeshConfig_& config);

}  // namespace kinevo
