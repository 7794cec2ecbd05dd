/*
 * Judges requested sizes before anything is built from them. The texture side keeps two
 * process-wide limits that start at kMaxSurfaceSide and can only be lowered, by what a driver
 * reports; the texture checks read them on every call. The mesh side works on the numbers of a
 * configuration alone: BuiltinResolutionProblem turns a resolution into counts, makes a
 * configuration of them and asks MeshCapacityProblem, which does its sums in 64 bits against a
 * 32-bit ceiling. The mesh checks return a message, where an empty string means no objection, and
 * leave the reporting to the caller.
 */
#include "studio/render/render_limits.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "studio/render/builtin/builtin_builder.h"

namespace kinevo {

namespace {

// Each limit is a lone number that guards no other data, so relaxed loads are enough. A value may
// drop between two calls, so a caller that needs one consistent limit should read it once.
std::atomic<int32_t> driver_texture_side{kMaxSurfaceSide};
std::atomic<int32_t> driver_cube_map_side{kMaxSurfaceSide};

// Lowers `limit` to `side` when the driver read one (0 and below were not read).
void Lower(std::atomic<int32_t>* limit, int32_t side) {
  if (side <= 0) return;
  int32_t current = limit->load(std::memory_order_relaxed);
  // A failed exchange reloads `current`, so the loop ends either with `side` stored or with
  // another thread's equal or smaller value in place. From 16384, a report of 8192 is stored and a
  // later 16384 changes nothing.
  while (side < current && !limit->compare_exchange_weak(current, side)) {
  }
}

// The text is cut at 255 characters. The arguments go to snprintf unchecked, so their types must
// match the format exactly, which is why the 64-bit counts use the PRI macros.
template <typename... Args>
std::string LimitMessage(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof(text), format, args...);
  return text;
}

const char* UsageName(kvrVertexAttributeUsage_ usage) {
  switch (usage) {
    case VERTEX_ATTRIBUTE_USAGE_NORMAL:
      return "normal";
    case VERTEX_ATTRIBUTE_USAGE_TANGENTS:
      return "tangents";
    case VERTEX_ATTRIBUTE_USAGE_UV:
      return "uv";
    case VERTEX_ATTRIBUTE_USAGE_COLOR:
      return "color";
    default:
      return "position";  // an unknown usage is built as a position
  }
}

// Clamping keeps the loops over `attributes` from running past kvrMaxVertexAttributes, and a
// negative count is treated as no attributes.
int32_t AttributeCount(const kvrfMeshConfig_& config) {
  return std::clamp(config.num_attributes, 0, kvrMaxVertexAttributes);
}

}  // namespace

BuiltinMeshCounts BuiltinMemberCounts(BuiltinMesh member, int32_t nstack, int32_t nslice,
                                      int32_t nquad) {
  // Every member grows with each count, and a count of kMaxBuiltinCount alone takes the tube or
  // the box past the engine's buffer sizes: clamping there keeps the products in range and the
  // verdict of BuiltinResolutionProblem exact.
  const int64_t s = std::clamp<int64_t>(nstack, 1, kMaxBuiltinCount);
  const int64_t l = std::clamp<int64_t>(nslice, 1, kMaxBuiltinCount);
  const int64_t n = std::clamp<int64_t>(nquad, 1, kMaxBuiltinCount);
  // The haze and the disk need at least three slices to enclose an area, so 1 or 2 slices count as
  // 3 for them.
  const int64_t h = std::max<int64_t>(l, 3);
  switch (member) {
    case BuiltinMesh::LINE:
      return {2, 2};
    case BuiltinMesh::LINE_BOX:
      return {8, 24};
    case BuiltinMesh::PLANE:
      // A grid of n x n quads shares its corners, with two triangles a quad: n = 2 gives 9
      // vertices and 24 indices. The box is six such grids that share no vertices.
      return {(n + 1) * (n + 1), 6 * n * n};
    case BuiltinMesh::HAZE:
      return {3 * h, 12 * h};
    case BuiltinMesh::TRIANGLE:
      return {3, 3};
    case BuiltinMesh::BOX:
      return {6 * (n + 1) * (n + 1), 36 * n * n};
    case BuiltinMesh::SPHERE:
      return {s * (l + 1) + 2 * l, 6 * l * s};
    case BuiltinMesh::CONE:
      // One stack is l separate triangles; each further stack adds a quad of four vertices and six
      // indices per slice. With l = 4 and s = 3 that is 44 vertices and 60 indices.
      return {3 * l + 4 * l * (s - 1), 3 * l + 6 * l * (s - 1)};
    case BuiltinMesh::DISK: {
      // The disk keeps its rings within 16-bit indices.
      const int64_t ring_limit = l < 32768 ? 65534 / h : 1;
      // With 100 slices the limit is 65534 / 100 = 655 rings, so at most 65,501 vertices however
      // large nquad is. From 32,768 slices on, a second ring would no longer fit and one is kept.
      const int64_t rings = std::min(ring_limit, n);
      // The innermost ring is a fan of h triangles around the centre vertex and each further ring
      // adds h quads: h = 4 with 2 rings gives 9 vertices and 12 + 24 = 36 indices.
      return {h * rings + 1, h * (6 * rings - 3)};
    }
    case BuiltinMesh::DOME_V_FLIPPED:
    case BuiltinMesh::DOME_U_FLIPPED:
      return {s * (l + 1) + l, l * (6 * s - 3)};
    case BuiltinMesh::TUBE:
      return {(l + 1) * (s + 1), 6 * l * s};
  }
  return {0, 0};
}

std::string BuiltinResolutionProblem(int32_t nstack, int32_t nslice, int32_t nquad) {
  // Indexed by the numeric value of BuiltinMesh, so the order must follow that enum; the two domes
  // share a name.
  static constexpr const char* kNames[kBuiltinMeshCount] = {
      "line",   "line box", "plane", "haze", "triangle", "box",
      "sphere", "cone",     "disk",  "dome", "dome",     "tube"};
  for (int i = 0; i < kBuiltinMeshCount; ++i) {
    const BuiltinMesh member = BuiltinMesh(i);
    const BuiltinMeshCounts counts = BuiltinMemberCounts(member, nstack, nslice, nquad);
    const bool lines = member == BuiltinMesh::LINE || member == BuiltinMesh::LINE_BOX;
    const kvrfMeshConfig_ config =
        BuiltinMeshConfig(counts.vertices, counts.indices, !lines,
                          lines ? MESH_PRIMITIVE_TYPE_LINES : MESH_PRIMITIVE_TYPE_TRIANGLES);
    // The first member that does not fit decides the message, which shows the caller's counts
    // raised to 1 but not cut to kMaxBuiltinCount.
    if (!MeshCapacityProblem(config).empty()) {
      return LimitMessage(
          "Built-in mesh resolution %d x %d x %d is too fine: its %s mesh would pass the "
          "engine's 32-bit buffer sizes.",
          std::max(nstack, 1), std::max(nslice, 1), std::max(nquad, 1), kNames[i]);
    }
  }
  return {};
}

std::string MeshUsageProblem(const kvrfMeshConfig_& config) {
  const int32_t n = AttributeCount(config);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < i; ++j) {
      // Names are compared rather than enum values, so an unknown usage clashes with a position,
      // or with another unknown usage, just as it would when built. The std::string makes this a
      // comparison of text, not of pointers.
      if (std::string(UsageName(config.attributes[i].usage)) ==
          UsageName(config.attributes[j].usage)) {
        return LimitMessage("Mesh has more than one %s attribute.",
                            UsageName(config.attributes[i].usage));
      }
    }
  }
  return {};
}

std::string MeshCapacityProblem(const kvrfMeshConfig_& config) {
  const int64_t vertices = config.max_vertices, indices = config.max_indices;
  // Refusing oversized counts first also keeps the products below within 64 bits. Negative counts
  // are taken as 0 here and in the sums that follow.
  if (uint64_t(std::max<int64_t>(vertices, 0)) > kMaxEngineBufferBytes) {
    return LimitMessage("Mesh of %" PRId64
                        " vertices is too large: the engine counts at most %" PRIu64 " vertices.",
                        vertices, kMaxEngineBufferBytes);
  }
  if (uint64_t(std::max<int64_t>(indices, 0)) > kMaxEngineBufferBytes) {
    return LimitMessage("Mesh of %" PRId64
                        " indices is too large: the engine counts at most %" PRIu64 " indices.",
                        indices, kMaxEngineBufferBytes);
  }
  // The engine sizes each vertex buffer as the end of its last element: the attribute's offset
  // plus the vertex count times its stride (the element's size when the stride is 0).
  const int32_t n = AttributeCount(config);
  // In an interleaved layout this sum is the distance between vertices: a FLOAT3 position and a
  // FLOAT2 uv give 20 bytes. An unknown type adds nothing to it.
  int64_t stride = 0;
  for (int32_t i = 0; i < n; ++i) stride += kvrVertexAttributeTypeSize(config.attributes[i].type);
  int64_t offset = 0;
  for (int32_t i = 0; i < n; ++i) {
    const kvrVertexAttribute_& a = config.attributes[i];
    int64_t size = kvrVertexAttributeTypeSize(a.type);
    if (size == 0) size = 12;  // an unknown type is declared as three floats
    // A normal in a buffer of its own is counted at 16 bytes whatever its declared type, so FLOAT3
    // normals reach the ceiling sooner than FLOAT3 positions.
    if (!config.interleaved && a.usage == VERTEX_ATTRIBUTE_USAGE_NORMAL) size = 16;
    // A stride of 0 means that no attribute has a known type; the element's own size then stands
    // in.
    const int64_t element_stride = config.interleaved && stride > 0 ? stride : size;
    const int64_t start = config.interleaved ? offset : 0;
    const uint64_t bytes =
        uint64_t(start) + uint64_t(std::max<int64_t>(vertices, 0)) * uint64_t(element_stride);
    if (bytes > kMaxEngineBufferBytes) {
      return LimitMessage("Mesh of %" PRId64
                          " vertices is too large: vertex buffer %d would hold %" PRIu64
                          " bytes; the engine counts at most %" PRIu64 ".",
                          vertices, config.interleaved ? 0 : i, bytes, kMaxEngineBufferBytes);
    }
    offset += kvrVertexAttributeTypeSize(a.type);
  }
  // Any index type other than INDEX_TYPE_U16 is counted as 32-bit.
  const uint64_t width = config.index_type == INDEX_TYPE_U16 ? 2 : 4;
  const uint64_t index_bytes = uint64_t(std::max<int64_t>(indices, 0)) * width;
  if (index_bytes > kMaxEngineBufferBytes) {
    return LimitMessage("Mesh of %" PRId64
                        " indices is too large: its index buffer would hold %" PRIu64
                        " bytes; the engine counts at most %" PRIu64 ".",
                        indices, index_bytes, kMaxEngineBufferBytes);
  }
  // A triangle mesh draws its wireframe from a second index buffer of two entries per index.
  if (config.primitive_type == MESH_PRIMITIVE_TYPE_TRIANGLES &&
      2 * index_bytes > kMaxEngineBufferBytes) {
    // With 32-bit indices, 536,870,911 of them double to 4,294,967,288 bytes and pass. One more
    // makes 4,294,967,296 and ends here, although the index buffer alone would fit.
    return LimitMessage("Mesh of %" PRId64
                        " indices is too large: its wireframe would hold %" PRIu64
                        " bytes; the engine counts at most %" PRIu64 ".",
                        indices, 2 * index_bytes, kMaxEngineBufferBytes);
  }
  return {};
}

int32_t MaxTextureSide() {
  return driver_texture_side.load(std::memory_order_relaxed);
}

int32_t MaxCubeMapSide() {
  return driver_cube_map_side.load(std::memory_order_relaxed);
}

bool IsCubeMap(const kvrfTextureConfig_& config) {
  return config.sampler_type == kvTEXTURE_CUBE || config.sampler_type == kvTEXTURE_SKYBOX;
}

int32_t TextureSideLimit(const kvrfTextureConfig_& config) {
  return IsCubeMap(config) ? MaxCubeMapSide() : MaxTextureSide();
}

bool TextureTooLarge(const kvrfTextureConfig_& config) {
  if (config.format == PIXEL_FORMAT_KTX) return false;
  // Height is not compared for a cube map, so a strip of 4096 x 24576 passes a limit of 16384.
  const int32_t side = TextureSideLimit(config);
  // A cube map is a square image or a strip of six square faces: its width is a face's side.
  return config.width > side || (!IsCubeMap(config) && config.height > side);
}

// The two values are taken independently: one that was not read does not stop the other from
// lowering its limit.
void NoteDriverTextureLimits(int32_t max_texture_size, int32_t max_cube_map_size) {
  Lower(&driver_texture_side, max_texture_size);
  Lower(&driver_cube_map_side, max_cube_map_size);
}

}  // namespace kinevo
