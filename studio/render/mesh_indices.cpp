/*
 * Fills index arrays in memory the caller has sized, as 16-bit entries for INDEX_TYPE_U16 and
 * 32-bit otherwise, with one template making the wireframe lines for both widths.
 */
#include "studio/render/mesh_indices.h"

namespace kinevo {

void FillIdentityIndices(void* dst, int64_t count, kvrIndexType_ type) {
  if (type == INDEX_TYPE_U16) {
    auto* out = static_cast<uint16_t*>(dst);
    for (int64_t i = 0; i < count; ++i) out[i] = static_cast<uint16_t>(i);
  } else {
    auto* out = static_cast<uint32_t*>(dst);
    for (int64_t i = 0; i < count; ++i) out[i] = static_cast<uint32_t>(i);
  }
}

namespace {
template <typename T>
void Wireframe(const T* in, int64_t count, T* out) {
  // Stops after the last whole triangle: 7 indices give i = 0 and 3, writing line entries 0 to 11.
  for (int64_t i = 0; i + 2 < count; i += 3) {
    const T a = in[i], b = in[i + 1], c = in[i + 2];
    T* line = out + 2 * i;
    line[0] = a;
    line[1] = b;
    line[2] = b;
    line[3] = c;
    line[4] = c;
    line[5] = a;
  }
}
}  // namespace

void FillWireframeIndices(const void* src, int64_t count, kvrIndexType_ type, void* dst) {
  if (type == INDEX_TYPE_U16) {
    Wireframe(static_cast<const uint16_t*>(src), count, static_cast<uint16_t*>(dst));
  } else {
    Wireframe(static_cast<const uint32_t*>(src), count, static_cast<uint32_t*>(dst));
  }
}

}  // namespace kinevo
