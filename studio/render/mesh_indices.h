// Index arrays a mesh upload makes itself: identity indices when the caller gives none, and the
// line pairs that draw a triangle list as a wireframe.
#pragma once

#include <cstdint>

#include "studio/render/render_enums.h"

namespace kinevo {

inline int64_t IndexSize(kvrIndexType_ type) {
  return type == INDEX_TYPE_U16 ? 2 : 4;
}

// Entry i holds i (modulo 65,536 for 16-bit indices).
void FillIdentityIndices(void* dst, int64_t count, kvrIndexType_ type);

// For each whole triangle (a, b, c) among the first `count` entries of `src`, writes a, b, b, c,
// c, a at line entries 2i to 2i+5. One or two trailing indices make no lines; `dst` holds
// 2 x `count` entries and the entries no triangle writes are left alone.
void FillWireframeIndices(const void* src, int64_t count, kvrIndexType_ type, void* dst);

}  // namespace kinevo
