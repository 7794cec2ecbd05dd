// Reading a model bundle: every length is bounded by the bytes that remain, by subtraction, so no
// sum of outside lengths is ever formed.
#include "studio/web/model_bundle.h"

#include <algorithm>
#include <utility>

#include "studio/web/byte_order.h"

namespace kinevo::studio {

bool ParseModelBundle(const uint8_t* bytes, size_t length, ModelBundleView* out) {
  if (!out || (!bytes && length > 0)) return false;
  if (length < kModelBundleHeaderSize) return false;
  if (!std::equal(kModelBundleMagic.begin(), kModelBundleMagic.end(), bytes)) return false;
  if (wire::GetU32(bytes + 4) != kModelBundleVersion) return false;
  const uint64_t model_size = wire::GetU64(bytes + 8);
  if (model_size > length - kModelBundleHeaderSize) return false;
  const uint32_t count = static_cast<uint32_t>(wire::GetU64(bytes + 16));

  ModelBundleView view;
  view.model = {bytes + kModelBundleHeaderSize, static_cast<size_t>(model_size)};
  size_t pos = kModelBundleHeaderSize + static_cast<size_t>(model_size);
  for (uint32_t k = 0; k < count; ++k) {
    // Each record needs at least its head, so a lying count fails within length / 12 rounds.
    if (length - pos < kBundleRecordHeadSize) return false;
    const uint64_t path_size = wire::GetU32(bytes + pos);
    const uint64_t data_size = wire::GetU64(bytes + pos + 4);
    pos += kBundleRecordHeadSize;
    if (path_size > length - pos) return false;
    const uint8_t* path = bytes + pos;
    pos += static_cast<size_t>(path_size);
    if (data_size > length - pos) return false;
    const uint8_t* data = bytes + pos;
    pos += static_cast<size_t>(data_size);
    view.records.push_back(
        {{path, static_cast<size_t>(path_size)}, {data, static_cast<size_t>(data_size)}});
  }
  *out = std::move(view);
  return true;
}

}  // namespace kinevo::studio
