// The browser's side of the Frame command: full frames, and delta frames against a base frame
// decoded from a first part of the input. Every decoded frame has a finite display rectangle and
// encodes back to a frame that decodes to the same lists.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "studio/web/draw_list_record.h"
#include "studio/web/frame_command.h"
#include "studio/web/ui_protocol.h"

namespace {

using namespace kinevo::studio;

void CheckFrame(const DecodedFrame& decoded) {
  const FrameRecord& f = decoded.frame;
  for (float v : {f.display_x, f.display_y, f.display_w, f.display_h}) {
    if (!std::isfinite(v)) std::abort();
  }
  for (const DrawListEntry& list : f.lists) {
    try {
      DecodeDrawListRecord(list.record);
    } catch (const WireFormatError&) {
    }
  }
  const std::vector<uint8_t> full = EncodeFrameMessage(f, decoded.frame_index, nullptr);
  if (full.empty()) return;  // over the size limit
  if (DecodeFrameMessage(full, nullptr).frame != f) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first two bytes split the input: a base frame, then the frame decoded against it.
  if (size < 2) return 0;
  const size_t split = std::min<size_t>(size - 2, (size_t(data[0]) << 8) | data[1]);
  const std::span<const uint8_t> base_bytes(data + 2, split);
  const std::span<const uint8_t> frame_bytes(data + 2 + split, size - 2 - split);
  FrameRecord base;
  try {
    const DecodedFrame decoded = DecodeFrameMessage(base_bytes, nullptr);
    CheckFrame(decoded);
    base = decoded.frame;
  } catch (const WireFormatError&) {
  }
  try {
    CheckFrame(DecodeFrameMessage(frame_bytes, &base));
  } catch (const WireFormatError&) {
  }
  return 0;
}
