/*
 * Keeps the timeline's scrub offset inside the recorded history and moves the watch field name
 * between strings and its fixed buffer. Both timeline setters go through one clamp.
 */
#include "studio/ux/ux_state.h"

#include <algorithm>
#include <cstring>

#include "studio/ux/text_buffer.h"

namespace kinevo::studio {

int32_t ClampHistoryOffset(int32_t offset, int32_t size) {
  if (size <= 0 || offset > 0) return 0;
  // With size 5 the range is -4 to 0, so an offset of -7 becomes -4.
  return std::max(1 - size, offset);
}

void SetHistorySize(TimelineState& timeline, int32_t size) {
  timeline.history_size = std::max(0, size);
  timeline.history_index = ClampHistoryOffset(timeline.history_index, timeline.history_size);
}

void SetHistoryIndex(TimelineState& timeline, int32_t index) {
  timeline.history_index = ClampHistoryOffset(index, timeline.history_size);
}

void SetWatchFieldName(UxState& ux, std::string_view name) {
  CopyToTextBuffer(name, ux.watch_field_name, sizeof(ux.watch_field_name));
}

std::string GetWatchFieldName(const UxState& ux) {
  return std::string(ux.watch_field_name,
                     strnlen(ux.watch_field_name, sizeof(ux.watch_field_name)));
}

}  // namespace kinevo::studio
