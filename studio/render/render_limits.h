// The largest sizes the renderer takes from its callers. Each is checked before anything is
// allocated or handed to the window system, where a larger one would end the process (an X
// error) or ask for more memory than a machine has.
#pragma once

#include <cstdint>
#include <string>

#include "studio/render/builtin_mesh.h"
#include "studio/render/render_types.h"

namespace kinevo {

// OpenGL's usual maximum texture and viewport size, and the most the renderer takes from any
// driver: X answers larger surfaces with an error that ends the process.
inline constexpr int32_t kMaxSurfaceSide = 16384;

// The renderer's two size limits, each the smallest value that an OpenGL driver of this process
// reported, at most kMaxSurfaceSide, and kMaxSurfaceSide while no driver has been asked (no OpenGL
// context yet, the no-op back end). A larger texture would be made and sample black.
// MaxTextureSide() (GL_MAX_TEXTURE_SIZE) bounds the sides of a 2-D texture, a render target, an
// ImGui bridge image, a light's shadow map and the extent (right and top edge) of the viewports
// drawn into the window or offscreen in one frame; MaxCubeMapSide() (GL_MAX_CUBE_MAP_TEXTURE_SIZE)
// a cube map's face side.
int32_t MaxTextureSide();
int32_t MaxCubeMapSide();
// Whether `config` makes a cube map (a cube or skybox texture), whose width is its face side.
bool IsCubeMap(const kvrfTextureConfig_& config);
// The limit of a texture of `config`: MaxCubeMapSide() for a cube map's face side, else
// MaxTextureSide() for its width and height.
int32_t TextureSideLimit(const kvrfTextureConfig_& config);
// Whether a texture of `config` has a side past TextureSideLimit(). A KTX texture brings its size
// in the file, which is checked when it is uploaded: false.
bool TextureTooLarge(const kvrfTextureConfig_& config);
// Takes in the limits a driver reported (values of 0 and below were not read and change nothing).
void NoteDriverTextureLimits(int32_t max_texture_size, int32_t max_cube_map_size);

// The engine counts vertices, indices and the bytes of a vertex or index buffer in 32 bits: a
// larger count wraps, and the engine then makes a buffer of the wrapped size (2^31 - 1 two-float
// vertices gave one of 2^32 - 8 bytes). Buffers are made at full capacity and llvmpipe fills them
// with zeros on the engine's driver thread, so a buffer of a few GiB keeps the next wait for the
// engine busy for as long as that takes.
inline constexpr uint64_t kMaxEngineBufferBytes = UINT32_MAX;

// Vertex and index counts of a member of the built-in mesh set of a resolution (counts below 1
// stand for 1, as in the builders). Counts above kMaxBuiltinCount are taken as kMaxBuiltinCount:
// at that count a member of the set passes the engine's buffer sizes already.
struct BuiltinMeshCounts {
  int64_t vertices;
  int64_t indices;
};
inline constexpr int32_t kMaxBuiltinCount = 1 << 28;
BuiltinMeshCounts BuiltinMemberCounts(BuiltinMesh member, int32_t nstack, int32_t nslice,
                                      int32_t nquad);

// Why no built-in mesh set is made at this resolution (a member's vertex or index buffers would
// pass the engine's 32-bit byte counts, MeshCapacityProblem), or empty when one is. Members of
// more than 65,536 vertices have 32-bit indices and are made.
std::string BuiltinResolutionProblem(int32_t nstack, int32_t nslice, int32_t nquad);

// Why the engine cannot take a mesh configuration of a valid attribute count: two attributes of
// one usage (the engine has one slot per usage), or a vertex, index or wireframe buffer whose
// bytes pass kMaxEngineBufferBytes. Empty when it can. Negative capacities are not looked at.
std::string MeshUsageProblem(const kvrfMeshConfig_& config);
std::string MeshCapacityProblem(const kvrfMeshConfig_& config);

}  // namespace kinevo
