// Bounds checks of index ranges and ids that come from a model: 64-bit, so that no sum or
// product overflows.
#pragma once

#include <cstdint>

namespace kinevo {

// Whether [adr, adr + count) lies inside [0, total).
inline bool SliceFits(int64_t adr, int64_t count, int64_t total) {
  return adr >= 0 && count >= 0 && adr + count <= total;
}

// Whether [adr, adr + count * per) lies inside [0, total).
inline bool SliceFits(int64_t adr, int64_t count, int64_t per, int64_t total) {
  return adr >= 0 && count >= 0 && adr + count * per <= total;
}

// Whether each of the n ids lies in [0, limit).
inline bool IdsFit(const int* ids, int64_t n, int64_t limit) {
  for (int64_t i = 0; i < n; ++i) {
    if (ids[i] < 0 || ids[i] >= limit) return false;
  }
  return true;
}

}  // namespace kinevo
