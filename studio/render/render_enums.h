// Plain enums of the renderer's C-style interface. Values are stored as 32-bit integers and are
// also the numbers the Python bindings expose.
#pragma once

#include <cstdint>

enum kvrPixelFormat_ : int32_t {
  PIXEL_FORMAT_UNKNOWN = 0,
  PIXEL_FORMAT_R8 = 1,
  PIXEL_FORMAT_RGB8 = 2,
  PIXEL_FORMAT_RGBA8 = 3,
  PIXEL_FORMAT_R32F = 4,
  PIXEL_FORMAT_DEPTH32F = 5,
  PIXEL_FORMAT_KTX = 6,  // the data is a KTX1 container that brings its own format and size
};

enum kvrVertexAttributeUsage_ : int32_t {
  VERTEX_ATTRIBUTE_USAGE_POSITION = 0,
  VERTEX_ATTRIBUTE_USAGE_NORMAL = 1,
  VERTEX_ATTRIBUTE_USAGE_TANGENTS = 2,
  VERTEX_ATTRIBUTE_USAGE_UV = 3,
  VERTEX_ATTRIBUTE_USAGE_COLOR = 4,
};

enum kvrVertexAttributeType_ : int32_t {
  VERTEX_ATTRIBUTE_TYPE_FLOAT2 = 0,  // 8 bytes
  VERTEX_ATTRIBUTE_TYPE_FLOAT3 = 1,  // 12 bytes
  VERTEX_ATTRIBUTE_TYPE_FLOAT4 = 2,  // 16 bytes
  VERTEX_ATTRIBUTE_TYPE_UBYTE4 = 3,  // 4 bytes
};

enum kvrIndexType_ : int32_t {
  INDEX_TYPE_U16 = 0,
  INDEX_TYPE_U32 = 1,
};

enum kvrMeshPrimitiveType_ : int32_t {
  MESH_PRIMITIVE_TYPE_TRIANGLES = 0,
  MESH_PRIMITIVE_TYPE_LINES = 1,
};

enum kvrGraphicsApi_ : int32_t {
  GRAPHICS_API_DEFAULT = 0,
  GRAPHICS_API_OPENGL = 1,
  GRAPHICS_API_VULKAN = 2,
};

enum kvrDrawMode_ : int32_t {
  DRAW_MODE_DEFAULT = 0,
  DRAW_MODE_DEFAULT_NO_TEXTURES = 1,
  DRAW_MODE_WIREFRAME = 2,
  DRAW_MODE_DEPTH = 3,
  DRAW_MODE_ISLANDS = 4,
  DRAW_MODE_SEGMENTATION_BY_ID = 5,
  DRAW_MODE_SEGMENTATION_BY_COLOR = 6,
};

enum kvrQuality_ : int32_t {
  QUALITY_LOW = 0,
  QUALITY_MEDIUM = 1,
  QUALITY_HIGH = 2,
  QUALITY_ULTRA = 3,
};

enum kvrToneMapper_ : int32_t {
  TONE_MAPPER_LINEAR = 0,
  TONE_MAPPER_PBR_NEUTRAL = 1,
  TONE_MAPPER_ACES = 2,
  TONE_MAPPER_ACES_LEGACY = 3,
  TONE_MAPPER_FILMIC = 4,
};

enum kvrShadowType_ : int32_t {
  SHADOW_TYPE_NONE = 0,
  SHADOW_TYPE_HARD = 1,
  SHADOW_TYPE_SOFT = 2,
};

enum kvrAmbientOcclusionType_ : int32_t {
  AMBIENT_OCCLUSION_TYPE_NONE = 0,
  AMBIENT_OCCLUSION_TYPE_SCALABLE = 1,
  AMBIENT_OCCLUSION_TYPE_GROUND_TRUTH = 2,
};

enum kvrDitheringType_ : int32_t {
  DITHERING_TYPE_NONE = 0,
  DITHERING_TYPE_TEMPORAL = 1,
};

// Bytes of one element of a vertex attribute type; 0 for a value outside the enum.
constexpr int32_t kvrVertexAttributeTypeSize(int32_t type) {
  switch (type) {
    case VERTEX_ATTRIBUTE_TYPE_FLOAT2:
      return 8;
    case VERTEX_ATTRIBUTE_TYPE_FLOAT3:
      return 12;
    case VERTEX_ATTRIBUTE_TYPE_FLOAT4:
      return 16;
    case VERTEX_ATTRIBUTE_TYPE_UBYTE4:
      return 4;
    default:
      return 0;
  }
}
