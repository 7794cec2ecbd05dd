/*
 * Writes a frame as one binary message and rebuilds it from that message. A full frame carries
 * each draw-list record as it is; a delta frame run-codes each one against the list that
 * FindBaseList picks from the base frame. Encoder and decoder make that lookup with the same key
 * and position, so both must hold the same base, list order included, or the coding is undone
 * against other bytes. A frame too large to send comes back as an empty vector, while broken input
 * throws WireFormatError.
 */
#include "studio/web/frame_command.h"

#include <cmath>
#include <string>
#include <unordered_set>

#include "studio/web/byte_order.h"
#include "studio/web/run_coding.h"
#include "studio/web/ui_protocol.h"

namespace kinevo::studio {

// Trying the same position first saves the scan while the order of lists is unchanged. The result
// points into base.lists and is valid only as long as that vector is not modified.
const DrawListEntry* FindBaseList(const FrameRecord& base, uint64_t key, size_t index) {
  if (index < base.lists.size() && base.lists[index].key == key) return &base.lists[index];
  for (const DrawListEntry& entry : base.lists) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

std::vector<uint8_t> EncodeFrameMessage(const FrameRecord& frame, uint64_t frame_index,
                                        const FrameRecord* base) {
  // Entry headers are not counted here. The limit applies to deltas too: a frame whose raw records
  // exceed it is refused even if its coded form would be small.
  size_t raw_total = kFrameHeaderSize;
  for (const DrawListEntry& entry : frame.lists) raw_total += entry.record.size();
  if (!frame.lists.empty() && raw_total > kUiMaxMessageSize) return {};

  std::vector<uint8_t> out;
  // Exact for a full frame. The coded size of a delta is not known yet, so only its headers are
  // reserved and the vector may grow.
  out.reserve(kFrameHeaderSize + kFrameEntryHeaderSize * frame.lists.size() +
              (base ? 0 : raw_total - kFrameHeaderSize));
  out.resize(kFrameHeaderSize);
  for (size_t i = 0; i < frame.lists.size(); ++i) {
    const DrawListEntry& entry = frame.lists[i];
    // Kept as an offset, not a pointer, because appending the payload can reallocate the vector.
    // The entry header stays a gap until the payload's length is known.
    const size_t header_at = out.size();
    out.resize(header_at + kFrameEntryHeaderSize);
    if (base == nullptr) {
      out.insert(out.end(), entry.record.begin(), entry.record.end());
    } else {
      const DrawListEntry* base_list = FindBaseList(*base, entry.key, i);
      // A list with no counterpart in the base is coded against an empty span; the decoder does
      // the same.
      std::span<const uint8_t> base_record;
      if (base_list) base_record = base_list->record;
      AppendRunCoding(entry.record, base_record, out);
    }
    const size_t payload = out.size() - header_at - kFrameEntryHeaderSize;
    wire::PutU64(out.data() + header_at, entry.key);
    wire::PutU32(out.data() + header_at + 8, static_cast<uint32_t>(entry.record.size()));
    wire::PutU32(out.data() + header_at + 12, static_cast<uint32_t>(payload));
  }
  // The final size also takes in the entry headers and the actual length of the run coding, which
  // the first check could not.
  if (out.size() > kUiMaxMessageSize) return {};

  // Taken only now that the vector has stopped growing; the header needs the final size.
  uint8_t* p = out.data();
  WriteUiHeader(p, {static_cast<uint32_t>(out.size()), base ? kFrameFlagDelta : uint16_t{0},
                    static_cast<uint8_t>(UiCommandKind::FRAME), kUiProtocolVersion});
  wire::PutU64(p + 8, frame_index);
  wire::PutU32(p + 16, static_cast<uint32_t>(frame.mouse_cursor));
  wire::PutU32(p + 20, static_cast<uint32_t>(frame.lists.size()));
  wire::PutF32(p + 24, frame.display_x);
  wire::PutF32(p + 28, frame.display_y);
  wire::PutF32(p + 32, frame.display_w);
  wire::PutF32(p + 36, frame.display_h);
  return out;
}

DecodedFrame DecodeFrameMessage(std::span<const uint8_t> message, const FrameRecord* base) {
  if (message.size() < kFrameHeaderSize) throw WireFormatError("frame command is truncated");
  const uint8_t* p = message.data();
  const UiCommandHeader header = ReadUiHeader(p);
  if (header.kind != static_cast<uint8_t>(UiCommandKind::FRAME) ||
      header.version != kUiProtocolVersion) {
    throw WireFormatError("not a Studio UI frame command");
  }
  if (header.size != message.size()) throw WireFormatError("frame size does not match the message");
  // The delta flag is 1, so this lets through just 0 and 1 and refuses every other bit.
  if (header.flags > kFrameFlagDelta) throw WireFormatError("unknown frame flags");

  DecodedFrame out;
  out.delta = header.flags == kFrameFlagDelta;
  if (out.delta && base == nullptr) throw WireFormatError("delta frame without a base frame");
  out.frame_index = wire::GetU64(p + 8);
  // A cursor of -1 travels as 0xFFFFFFFF and the cast restores it.
  out.frame.mouse_cursor = static_cast<int32_t>(wire::GetU32(p + 16));
  const size_t count = wire::GetU32(p + 20);
  out.frame.display_x = wire::GetF32(p + 24);
  out.frame.display_y = wire::GetF32(p + 28);
  out.frame.display_w = wire::GetF32(p + 32);
  out.frame.display_h = wire::GetF32(p + 36);
  // A display rectangle is a place on the screen: as with the input's floats, NaN and infinities
  // break the message.
  for (float f :
       {out.frame.display_x, out.frame.display_y, out.frame.display_w, out.frame.display_h}) {
    if (!std::isfinite(f)) throw WireFormatError("frame display rectangle is not finite");
  }
  // Each entry takes at least its header, which bounds the count before anything is reserved.
  if (count > (message.size() - kFrameHeaderSize) / kFrameEntryHeaderSize) {
    throw WireFormatError("frame lists more draw lists than it holds");
  }
  out.frame.lists.reserve(count);
  std::unordered_set<uint64_t> keys;

  size_t at = kFrameHeaderSize;
  for (size_t i = 0; i < count; ++i) {
    // The count check allowed for headers alone, and payloads use up room as well: an 80-byte
    // message may claim 2 entries, but a 16-byte payload in the first leaves 8 bytes for the
    // second header. The offset never passes the message's end, so the subtraction cannot wrap.
    if (message.size() - at < kFrameEntryHeaderSize) throw WireFormatError("entry header is truncated");
    DrawListEntry entry;
    entry.key = wire::GetU64(p + at);
    const size_t raw_length = wire::GetU32(p + at + 8);
    const size_t payload_length = wire::GetU32(p + at + 12);
    at += kFrameEntryHeaderSize;
    if (payload_length > message.size() - at) throw WireFormatError("entry payload is truncated");
    if (entry.key == 0) throw WireFormatError("draw list key is 0");
    if (!keys.insert(entry.key).second) throw WireFormatError("draw list key appears twice");
    if (raw_length % 8 != 0) throw WireFormatError("draw list record is not a multiple of 8 bytes");
    const std::span<const uint8_t> payload = message.subspan(at, payload_length);
    if (out.delta) {
      const DrawListEntry* base_list = FindBaseList(*base, entry.key, i);
      std::span<const uint8_t> base_record;
      if (base_list) base_record = base_list->record;
      entry.record = DecodeRunCoding(payload, base_record, raw_length);
    } else {
      // A full entry is the record itself, so its two lengths must agree.
      if (payload_length != raw_length) {
        throw WireFormatError("full frame entry of " + std::to_string(payload_length) +
                              " bytes for a record of " + std::to_string(raw_length));
      }
      entry.record.assign(payload.begin(), payload.end());
    }
    at += payload_length;
    out.frame.lists.push_back(std::move(entry));
  }
  if (at != message.size()) throw WireFormatError("frame command has trailing bytes");
  return out;
}

}  // namespace kinevo::studio
