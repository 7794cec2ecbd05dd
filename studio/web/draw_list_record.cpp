/*
 * Packs one draw list into a byte record and unpacks it again. Encoding sizes the whole buffer
 * through DrawListRecordSize, then fills header, vertices, indices and commands in that order,
 * stepping over each section by its padded size. Decoding walks the same offsets, and uses the
 * header's counts only once the same size function reproduces the record's length, so both
 * directions must change together. Decoded vertices stay quantised; the Dequantize functions turn
 * single values back into floats.
 */
#include "studio/web/draw_list_record.h"

#include <cmath>
#include <cstring>

#include "studio/web/byte_order.h"
#include "studio/web/ui_protocol.h"

namespace kinevo::studio {

// Rounds to the nearest quarter pixel: 10.3 px past the origin gives 4 * 8202.3 = 32809.2, stored
// as 32809, which reads back as 10.25. Offsets outside -8192 to 8191.75 px stick to the nearer
// end.
uint16_t QuantizePosition(float p, float origin) {
  const float s = 4.0f * ((p - origin) + 8192.0f);
  if (!(s > 0.0f)) return 0;  // also NaN
  // Clamped before the cast, because converting a float outside the uint16_t range is undefined
  // behaviour.
  if (s >= 65535.0f) return 65535;
  return static_cast<uint16_t>(s + 0.5f);
}

uint16_t QuantizeTexCoord(float t) {
  if (!(t > 0.0f)) return 0;
  // Coordinates past 1 collapse to the texture's edge. Inside the range 0.5 gives 32767.5 + 0.5,
  // stored as 32768.
  if (t >= 1.0f) return 65535;
  return static_cast<uint16_t>(65535.0f * t + 0.5f);
}

float DequantizePosition(uint16_t q, float origin) {
  return origin + static_cast<float>(q) / 4.0f - 8192.0f;
}

float DequantizeTexCoord(uint16_t q) {
  return static_cast<float>(q) / 65535.0f;
}

// Each section is padded by itself: 3 vertices, 3 indices and 1 command take 24 + 40 + 8 + 40 =
// 112 bytes.
size_t DrawListRecordSize(size_t vertex_count, size_t index_count, size_t command_count) {
  return kDrawListHeaderSize + wire::PadTo8(kWireVertexSize * vertex_count) +
         wire::PadTo8(2 * index_count) + wire::PadTo8(kWireCommandSize * command_count);
}

std::vector<uint8_t> EncodeDrawListRecord(std::span<const DrawVertex> vertices,
                                          std::span<const uint16_t> indices,
                                          std::span<const DrawCommand> commands) {
  // The vector starts zeroed, so the padding and header bytes 20 to 23, which nothing below
  // writes, are 0 and the same input gives the same bytes.
  std::vector<uint8_t> out(DrawListRecordSize(vertices.size(), indices.size(), commands.size()));
  // With positions relative to the first vertex, moving a whole list changes the origin in the
  // header while the vertex bytes can stay as they were.
  const float ox = vertices.empty() ? 0.0f : vertices[0].x;
  const float oy = vertices.empty() ? 0.0f : vertices[0].y;
  uint8_t* p = out.data();
  wire::PutF32(p, ox);
  wire::PutF32(p + 4, oy);
  wire::PutU32(p + 8, static_cast<uint32_t>(vertices.size()));
  wire::PutU32(p + 12, static_cast<uint32_t>(indices.size()));
  wire::PutU32(p + 16, static_cast<uint32_t>(commands.size()));
  p += kDrawListHeaderSize;

  for (size_t i = 0; i < vertices.size(); ++i) {
    const DrawVertex& v = vertices[i];
    uint8_t* q = p + i * kWireVertexSize;
    wire::PutU32(q, v.col);
    wire::PutU16(q + 4, QuantizePosition(v.x, ox));
    wire::PutU16(q + 6, QuantizePosition(v.y, oy));
    wire::PutU16(q + 8, QuantizeTexCoord(v.u));
    wire::PutU16(q + 10, QuantizeTexCoord(v.v));
  }
  p += wire::PadTo8(kWireVertexSize * vertices.size());

  for (size_t i = 0; i < indices.size(); ++i) wire::PutU16(p + 2 * i, indices[i]);
  p += wire::PadTo8(2 * indices.size());

  for (size_t i = 0; i < commands.size(); ++i) {
    const DrawCommand& c = commands[i];
    uint8_t* q = p + i * kWireCommandSize;
    wire::PutU64(q, c.texture_id);
    wire::PutU32(q + 8, c.vtx_offset);
    wire::PutU32(q + 12, c.idx_offset);
    wire::PutU32(q + 16, c.elem_count);
    for (int k = 0; k < 4; ++k) wire::PutF32(q + 20 + 4 * k, c.clip[k]);
  }
  return out;
}

DrawListContents DecodeDrawListRecord(std::span<const uint8_t> record) {
  if (record.size() < kDrawListHeaderSize) throw WireFormatError("draw list record is truncated");
  const uint8_t* p = record.data();
  DrawListContents out;
  out.origin_x = wire::GetF32(p);
  out.origin_y = wire::GetF32(p + 4);
  const size_t vertex_count = wire::GetU32(p + 8);
  const size_t index_count = wire::GetU32(p + 12);
  const size_t command_count = wire::GetU32(p + 16);
  // u32 counts times at most 36 cannot overflow size_t, so the size check is exact.
  if (DrawListRecordSize(vertex_count, index_count, command_count) != record.size()) {
    throw WireFormatError("draw list record length does not match its counts");
  }
  p += kDrawListHeaderSize;

  // The length check has passed, so these sizes are bounded by the bytes received and the reads
  // below stay inside the record.
  out.vertices.resize(vertex_count);
  for (size_t i = 0; i < vertex_count; ++i) {
    const uint8_t* q = p + i * kWireVertexSize;
    out.vertices[i] = {wire::GetU32(q), wire::GetU16(q + 4), wire::GetU16(q + 6),
                       wire::GetU16(q + 8), wire::GetU16(q + 10)};
  }
  p += wire::PadTo8(kWireVertexSize * vertex_count);

  out.indices.resize(index_count);
  for (size_t i = 0; i < index_count; ++i) out.indices[i] = wire::GetU16(p + 2 * i);
  p += wire::PadTo8(2 * index_count);

  out.commands.resize(command_count);
  for (size_t i = 0; i < command_count; ++i) {
    const uint8_t* q = p + i * kWireCommandSize;
    DrawCommand& c = out.commands[i];
    c.texture_id = wire::GetU64(q);
    c.vtx_offset = wire::GetU32(q + 8);
    c.idx_offset = wire::GetU32(q + 12);
    c.elem_count = wire::GetU32(q + 16);
    for (int k = 0; k < 4; ++k) c.clip[k] = wire::GetF32(q + 20 + 4 * k);
  }
  return out;
}

}  // namespace kinevo::studio
