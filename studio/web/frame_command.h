#pragma once
// Frame commands: a 40-byte header and one entry per draw list, each either the raw record (full
// frame) or its run coding against the same list of the frame handed out before (delta frame).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "studio/web/frame_record.h"

namespace kinevo::studio {

inline constexpr size_t kFrameHeaderSize = 40;
inline constexpr size_t kFrameEntryHeaderSize = 16;
inline constexpr uint16_t kFrameFlagDelta = 1;

// The Frame command for `frame`, full when `base` is null and coded against it otherwise. Empty
// when the frame's raw form or its coded form exceeds 16 MiB.
std::vector<uint8_t> EncodeFrameMessage(const FrameRecord& frame, uint64_t frame_index,
                                        const FrameRecord* base);

struct DecodedFrame {
  uint64_t frame_index = 0;
  bool delta = false;
  FrameRecord frame;
};

// The browser's side: rebuilds the frame from a Frame command and the frame decoded before it
// (needed for a delta frame). Every length, skip and copy is checked and the display rectangle
// must be finite; a broken message throws WireFormatError.
DecodedFrame DecodeFrameMessage(std::span<const uint8_t> message, const FrameRecord* base);

}  // namespace kinevo::studio
