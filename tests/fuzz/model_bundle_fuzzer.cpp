// Fuzzes the model bundle parser: any bytes either fail or give views that lie inside the input,
// in order and without overlap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "studio/web/model_bundle.h"

namespace {

void CheckInside(std::span<const uint8_t> view, const uint8_t* begin, const uint8_t* end,
                 const uint8_t** cursor) {
  if (view.data() < *cursor || view.data() > end) std::abort();
  if (view.size() > static_cast<size_t>(end - view.data())) std::abort();
  // Touch the first and last byte so the sanitizer sees any read outside the input.
  volatile uint8_t sink = 0;
  if (!view.empty()) sink = static_cast<uint8_t>(view.front() ^ view.back());
  (void)sink;
  *cursor = view.data() + view.size();
  (void)begin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so any read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  kinevo::studio::ModelBundleView view;
  if (!kinevo::studio::ParseModelBundle(bytes.data(), bytes.size(), &view)) return 0;
  const uint8_t* begin = bytes.data();
  const uint8_t* end = begin + bytes.size();
  const uint8_t* cursor = begin + kinevo::studio::kModelBundleHeaderSize;
  CheckInside(view.model, begin, end, &cursor);
  for (const auto& record : view.records) {
    CheckInside(record.path, begin, end, &cursor);
    CheckInside(record.data, begin, end, &cursor);
  }
  return 0;
}
