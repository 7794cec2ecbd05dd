/*
 * Packs ImGui draw lists into keyed byte records for the browser. EncodeDrawData resets the frame,
 * gives each list a key that is unique within it, and has EncodeList write the record: a header,
 * then vertices, indices and commands, with the vertex and index sections padded to 8 bytes.
 * Positions are stored relative to the list's first vertex so that they can be quantized to 16
 * bits.
 */
#include "studio/web/draw_data_encoder.h"

#include <imgui.h>

#include <cstring>
#include <unordered_set>

#include "studio/web/byte_order.h"
#include "studio/web/draw_list_record.h"

namespace kinevo::studio {
namespace {

static_assert(sizeof(ImDrawIdx) == 2, "the wire carries 16-bit indices");

constexpr uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// A command the browser can draw: no user callback, and a texture object (every texture the
// viewer streams is one; its TexID is the wire id).
bool IsCarried(const ImDrawCmd& cmd) {
  return cmd.UserCallback == nullptr && cmd.TexRef._TexData != nullptr;
}

void EncodeList(const ImDrawList& list, std::vector<uint8_t>& out) {
  const size_t vertex_count = static_cast<size_t>(list.VtxBuffer.Size);
  const size_t index_count = static_cast<size_t>(list.IdxBuffer.Size);
  size_t command_count = 0;
  // Counted ahead, because the count sets the record size; the writing loop below must apply the
  // same test, or it would run past the buffer or leave empty commands.
  for (const ImDrawCmd& cmd : list.CmdBuffer) command_count += IsCarried(cmd) ? 1 : 0;

  // Zero-filling also sets the padding bytes, so equal content gives equal records even when `out`
  // is reused.
  out.assign(DrawListRecordSize(vertex_count, index_count, command_count), 0);
  const ImDrawVert* vertices = list.VtxBuffer.Data;
  const float ox = vertex_count ? vertices[0].pos.x : 0.0f;
  const float oy = vertex_count ? vertices[0].pos.y : 0.0f;
  uint8_t* p = out.data();
  wire::PutF32(p, ox);
  wire::PutF32(p + 4, oy);
  wire::PutU32(p + 8, static_cast<uint32_t>(vertex_count));
  wire::PutU32(p + 12, static_cast<uint32_t>(index_count));
  wire::PutU32(p + 16, static_cast<uint32_t>(command_count));
  p += kDrawListHeaderSize;

  for (size_t i = 0; i < vertex_count; ++i) {
    const ImDrawVert& v = vertices[i];
    uint8_t* q = p + i * kWireVertexSize;
    wire::PutU32(q, v.col);
    wire::PutU16(q + 4, QuantizePosition(v.pos.x, ox));
    wire::PutU16(q + 6, QuantizePosition(v.pos.y, oy));
    wire::PutU16(q + 8, QuantizeTexCoord(v.uv.x));
    wire::PutU16(q + 10, QuantizeTexCoord(v.uv.y));
  }
  p += wire::PadTo8(kWireVertexSize * vertex_count);

  // An empty index buffer may have a null data pointer, which must not reach memcpy.
  if (index_count) {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, list.IdxBuffer.Data, 2 * index_count);
    } else {
      for (size_t i = 0; i < index_count; ++i) wire::PutU16(p + 2 * i, list.IdxBuffer.Data[i]);
    }
  }
  // Three indices take 6 bytes, so the commands start 8 bytes further on.
  p += wire::PadTo8(2 * index_count);

  for (const ImDrawCmd& cmd : list.CmdBuffer) {
    if (!IsCarried(cmd)) continue;
    wire::PutU64(p, static_cast<uint64_t>(cmd.TexRef._TexData->TexID));
    wire::PutU32(p + 8, cmd.VtxOffset);
    wire::PutU32(p + 12, cmd.IdxOffset);
    wire::PutU32(p + 16, cmd.ElemCount);
    wire::PutF32(p + 20, cmd.ClipRect.x);
    wire::PutF32(p + 24, cmd.ClipRect.y);
    wire::PutF32(p + 28, cmd.ClipRect.z);
    wire::PutF32(p + 32, cmd.ClipRect.w);
    p += kWireCommandSize;
  }
}

}  // namespace

uint64_t DrawListNameKey(std::string_view name) {
  uint64_t hash = kFnvOffsetBasis;
  for (char c : name) {
    // The cast stops a negative char from being sign-extended into the upper bits of the hash.
    hash ^= static_cast<uint8_t>(c);
    hash *= kFnvPrime;
  }
  return hash == 0 ? 1 : hash;
}

uint64_t DrawListKey(const ImDrawList& list) {
  // Tested first because a string_view cannot be built from a null pointer. Unnamed lists all
  // start at 1 and are told apart in EncodeDrawData.
  if (list._OwnerName == nullptr) return 1;
  return DrawListNameKey(list._OwnerName);
}

void EncodeDrawData(const ImDrawData* draw_data, int32_t mouse_cursor, FrameRecord& out) {
  // The reset comes before the validity test, so a reused record keeps nothing from an earlier
  // frame.
  out.mouse_cursor = mouse_cursor;
  out.display_x = out.display_y = out.display_w = out.display_h = 0;
  out.lists.clear();
  if (draw_data == nullptr || !draw_data->Valid) return;
  out.display_x = draw_data->DisplayPos.x;
  out.display_y = draw_data->DisplayPos.y;
  out.display_w = draw_data->DisplaySize.x;
  out.display_h = draw_data->DisplaySize.y;

  out.lists.reserve(static_cast<size_t>(draw_data->CmdLists.Size));
  std::unordered_set<uint64_t> keys;
  keys.reserve(static_cast<size_t>(draw_data->CmdLists.Size));
  for (const ImDrawList* list : draw_data->CmdLists) {
    if (list == nullptr) continue;
    // Three lists that all hash to 5 get 5, 6 and 7 in draw order, so keys of lists sharing a name
    // depend on that order.
    uint64_t key = DrawListKey(*list);
    // Lists of windows that share a name take the following keys, wrapping past 0.
    while (!keys.insert(key).second) key = key == UINT64_MAX ? 1 : key + 1;
    DrawListEntry& entry = out.lists.emplace_back();
    entry.key = key;
    EncodeList(*list, entry.record);
  }
}

}  // namespace kinevo::studio
