#pragma once
// The raw form of one draw list as it travels in a Frame command: a 24-byte header, then the
// quantised vertices, the 16-bit indices and the draw commands, each section padded to 8 bytes
// so that unchanged geometry compares as whole 8-byte words.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kinevo::studio {

inline constexpr size_t kDrawListHeaderSize = 24;
inline constexpr size_t kWireVertexSize = 12;
inline constexpr size_t kWireCommandSize = 36;

// A vertex as Dear ImGui draws it (same field order as ImDrawVert).
struct DrawVertex {
  float x = 0, y = 0;
  float u = 0, v = 0;
  uint32_t col = 0;
};

// A draw command without a user callback.
struct DrawCommand {
  uint64_t texture_id = 0;
  uint32_t vtx_offset = 0;
  uint32_t idx_offset = 0;
  uint32_t elem_count = 0;
  float clip[4] = {0, 0, 0, 0};  // x1, y1, x2, y2

  bool operator==(const DrawCommand&) const = default;
};

// A vertex as stored on the wire.
struct WireVertex {
  uint32_t col = 0;
  uint16_t x = 0, y = 0;  // quarter pixels, offset by 8192 px from the list's origin
  uint16_t u = 0, v = 0;  // texture coordinate in 1/65535 steps

  bool operator==(const WireVertex&) const = default;
};

// A decoded record.
struct DrawListContents {
  float origin_x = 0, origin_y = 0;
  std::vector<WireVertex> vertices;
  std::vector<uint16_t> indices;
  std::vector<DrawCommand> commands;
};

// Quantisation, in float32 arithmetic; NaN and anything below the range store 0.
uint16_t QuantizePosition(float p, float origin);
uint16_t QuantizeTexCoord(float t);
float DequantizePosition(uint16_t q, float origin);
float DequantizeTexCoord(uint16_t q);

// 24 + padded vertex, index and command sections. Counts are bounded by the caller (a frame is
// at most 16 MiB), so the 64-bit sum never overflows.
size_t DrawListRecordSize(size_t vertex_count, size_t index_count, size_t command_count);

// The record of one list; the origin is the first vertex's position, (0, 0) without vertices.
std::vector<uint8_t> EncodeDrawListRecord(std::span<const DrawVertex> vertices,
                                          std::span<const uint16_t> indices,
                                          std::span<const DrawCommand> commands);

// Reads a record back; throws WireFormatError when its counts do not match its length.
DrawListContents DecodeDrawListRecord(std::span<const uint8_t> record);

}  // namespace kinevo::studio
