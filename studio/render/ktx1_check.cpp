#include "studio/render/ktx1_check.h"

#include <algorithm>
#include <cstring>

#include <backend/PixelBufferDescriptor.h>
#include <image/KtxBundle.h>
#include <image/KtxUtility.h>

namespace kinevo {

namespace {

constexpr uint8_t kIdentifier[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
constexpr uint64_t kHeaderSize = 64;
constexpr uint32_t kMaxExtent = 16384;

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint64_t Pad4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

bool CheckKtx1(const uint8_t* bytes, uint64_t size, std::string* why) {
  if (!bytes || size < kHeaderSize) return Fail(why, "shorter than a KTX1 header");
  if (std::memcmp(bytes, kIdentifier, sizeof(kIdentifier)) != 0) {
    return Fail(why, "not a KTX1 file");
  }
  if (size > UINT32_MAX) return Fail(why, "larger than 4 GiB");
  if (ReadU32(bytes + 12) != 0x04030201) return Fail(why, "byte order not supported");

  image::KtxInfo info{};
  info.endianness = ReadU32(bytes + 12);
  info.glType = ReadU32(bytes + 16);
  info.glTypeSize = ReadU32(bytes + 20);
  info.glFormat = ReadU32(bytes + 24);
  info.glInternalFormat = ReadU32(bytes + 28);
  info.glBaseInternalFormat = ReadU32(bytes + 32);
  info.pixelWidth = ReadU32(bytes + 36);
  info.pixelHeight = ReadU32(bytes + 40);
  info.pixelDepth = ReadU32(bytes + 44);
  const uint32_t array_elements = ReadU32(bytes + 48);
  const uint32_t faces = ReadU32(bytes + 52);
  uint32_t levels = ReadU32(bytes + 56);
  const uint32_t key_value_bytes = ReadU32(bytes + 60);

  if (info.pixelWidth == 0 || info.pixelHeight == 0 || info.pixelWidth > kMaxExtent ||
      info.pixelHeight > kMaxExtent) {
    return Fail(why, "image size out of range");
  }
  if (info.pixelDepth > 1 || array_elements > 1) return Fail(why, "3-D and array textures are not supported");
  if (faces != 1 && faces != 6) return Fail(why, "face count must be 1 or 6");
  if (faces == 6 && info.pixelWidth != info.pixelHeight) return Fail(why, "cube faces must be square");
  if (levels == 0) levels = 1;
  if (levels > 15) return Fail(why, "too many mip levels");

  uint64_t at = kHeaderSize;
  const uint64_t key_value_end = at + uint64_t(key_value_bytes);
  if (key_value_end > size) return Fail(why, "key-value data runs past the end");
  while (at + 4 <= key_value_end) {
    const uint64_t entry = ReadU32(bytes + at);
    if (at + 4 + entry > key_value_end) return Fail(why, "key-value entry runs past its block");
    at += 4 + Pad4(entry);
  }
  at = key_value_end;

  const bool compressed = image::ktx::isCompressed(info);
  const auto format = image::ktx::toPixelDataFormat(info);
  const auto type = image::ktx::toPixelDataType(info);
  for (uint32_t level = 0; level < levels; ++level) {
    if (at + 4 > size) return Fail(why, "mip level missing");
    const uint64_t image_size = ReadU32(bytes + at);
    at += 4;
    if (!compressed) {
      const uint32_t w = std::max(1u, info.pixelWidth >> level);
      const uint32_t h = std::max(1u, info.pixelHeight >> level);
      const uint64_t needed =
          filament::backend::PixelBufferDescriptor::computeDataSize(format, type, w, h, 1);
      if (needed == 0 || image_size < needed) return Fail(why, "mip level smaller than its size needs");
    }
    // A cube map's size counts one face; every face is padded to four bytes.
    const uint64_t level_bytes = faces == 6 ? 6 * Pad4(image_size) : Pad4(image_size);
    if (at + level_bytes > size + (faces == 6 ? 0 : Pad4(image_size) - image_size)) {
      return Fail(why, "mip level runs past the end");
    }
    at += level_bytes;
  }
  return true;
}

}  // namespace kinevo
