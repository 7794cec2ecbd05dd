#pragma once
// One frame of the headless interface as the viewer keeps it: the cursor, the display rectangle
// and the keyed draw-list records in draw order.

#include <cstdint>
#include <vector>

namespace kinevo::studio {

struct DrawListEntry {
  uint64_t key = 0;             // stable from frame to frame; non-zero, unique in a frame
  std::vector<uint8_t> record;  // DrawListRecord bytes

  bool operator==(const DrawListEntry&) const = default;
};

struct FrameRecord {
  int32_t mouse_cursor = 0;  // ImGuiMouseCursor, -1 hides the cursor
  float display_x = 0, display_y = 0;
  float display_w = 0, display_h = 0;
  std::vector<DrawListEntry> lists;

  bool operator==(const FrameRecord&) const = default;
};

// The base of list `index` of a frame: the base frame's list at the same position when its key
// matches, else the first list with that key, else none.
const DrawListEntry* FindBaseList(const FrameRecord& base, uint64_t key, size_t index);

}  // namespace kinevo::studio
