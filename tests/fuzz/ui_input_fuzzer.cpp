// The browser's input snapshot: a parsed snapshot has finite floats and encodes back to the
// same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "studio/web/ui_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kinevo::studio;
  const auto snapshot = ParseInputCommand({data, size});
  if (!snapshot) return 0;
  for (float f : {snapshot->pixel_ratio, snapshot->mouse_x, snapshot->mouse_y, snapshot->wheel_x,
                  snapshot->wheel_y}) {
    if (!std::isfinite(f)) std::abort();
  }
  const auto again = EncodeInputCommand(*snapshot);
  if (size != again.size() || std::memcmp(data, again.data(), size) != 0) std::abort();
  return 0;
}
