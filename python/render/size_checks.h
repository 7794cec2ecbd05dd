// Refusals, as ValueError, of sizes and values that the renderer would otherwise take without
// limit: surfaces and shadow maps larger than it can allocate, meshes whose buffers pass the
// engine's 32-bit byte counts or that give one usage two attributes, negative sizes that mean
// nothing, built-in mesh resolutions whose meshes pass the engine's byte counts, and cameras that
// are not finite. The limits and texts are those of studio/render/render_limits.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "studio/render/render_types.h"

namespace kinevo::python {

// A render target's width and height: at most MaxTextureSide() (0 and below give a target without
// textures).
void CheckTargetSize(int32_t width, int32_t height);
// A texture configuration's width and height, at most MaxTextureSide(), and a cube map's face
// side, at most MaxCubeMapSide(). A KTX texture takes its size from the file.
void CheckTextureSize(const kvrfTextureConfig_& config);
// A mesh configuration: capacities of 0 or more whose buffers the engine can count
// (MeshCapacityProblem), and no usage twice (MeshUsageProblem).
void CheckMeshConfig(const kvrfMeshConfig_& config);
// A shadow map size: 0 (the engine's default map) to MaxShadowMapSize(), the side of the largest
// 2-D texture the driver makes (studio/render/shadow_map_size.h).
void CheckShadowMapSize(int32_t size);
// Built-in mesh resolutions whose members' buffers the engine can count (BuiltinResolutionProblem;
// 0 and below stand for 1).
void CheckGeomResolution(int32_t nstack, int32_t nslice, int32_t nquad);
// A render request's viewport (no negative size, extent within MaxTextureSide()) and camera (all
// finite); `index` names it in the error.
void CheckRenderRequest(size_t index, const kvrfRenderRequest_& request);

}  // namespace kinevo::python
