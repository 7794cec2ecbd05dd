#pragma once
// Turns Dear ImGui's draw data into a frame record: one keyed DrawListRecord per draw list, the
// key derived from the name of the window that owns the list so that it stays the same from
// frame to frame.

#include <cstdint>
#include <string_view>

#include "studio/web/frame_record.h"

struct ImDrawData;
struct ImDrawList;

namespace kinevo::studio {

// 64-bit FNV-1a of the name's bytes; 0 becomes 1 so that a key is never 0.
uint64_t DrawListNameKey(std::string_view name);

// The key of a list before it is made unique in its frame: 1 for a list without owner name.
uint64_t DrawListKey(const ImDrawList& list);

// Fills `out` from `draw_data` (may be null or invalid: then the frame has no lists and an all-zero
// display rectangle). Only commands without a user callback that draw with a streamed texture are
// carried: a command whose texture is a bare id with no texture object behind it is left out, as
// the browser cannot know what it names.
void EncodeDrawData(const ImDrawData* draw_data, int32_t mouse_cursor, FrameRecord& out);

}  // namespace kinevo::studio
