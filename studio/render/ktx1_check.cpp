#include "studio/render/ktx1_check.h"

#include <algorithm>
#include <cstring>

#include <backend/PixelBufferDescriptor.h>
#include <filament/Texture.h>
#include <image/KtxBundle.h>
#include <image/KtxUtility.h>

#include "studio/render/render_limits.h"

namespace kinevo {

namespace {

constexpr uint8_t kIdentifier[12] = {0xAB, 'K',  'T',  'X',  ' ',  '1',
                                     '1',  0xBB, '\r', '\n', 0x1A, '\n'};
constexpr uint64_t kHeaderSize = 64;

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint64_t Pad4(uint64_t n) {
  return (n + 3) & ~uint64_t(3);
}

// The uncompressed layouts taken: each internal format with the pixel format and the types
// Filament uploads it from. Filament ends the process on a combination it does not accept.
struct UncompressedLayout {
  filament::Texture::InternalFormat internal;
  filament::Texture::Format format;
  filament::Texture::Type types[3];
};

bool IsAcceptedLayout(const image::KtxInfo& info) {
  using F = filament::Texture::InternalFormat;
  using P = filament::Texture::Format;
  using T = filament::Texture::Type;
  static constexpr UncompressedLayout kLayouts[] = {
      {F::R8, P::R, {T::UBYTE, T::UBYTE, T::UBYTE}},
      {F::RG8, P::RG, {T::UBYTE, T::UBYTE, T::UBYTE}},
      {F::RGB8, P::RGB, {T::UBYTE, T::UBYTE, T::UBYTE}},
      {F::SRGB8, P::RGB, {T::UBYTE, T::UBYTE, T::UBYTE}},
      {F::RGBA8, P::RGBA, {T::UBYTE, T::UBYTE, T::UBYTE}},
      {F::SRGB8_A8, P::RGBA, {T::UBYTE, T::UBYTE, T::UBYTE}},
      {F::R16F, P::R, {T::HALF, T::FLOAT, T::FLOAT}},
      {F::RG16F, P::RG, {T::HALF, T::FLOAT, T::FLOAT}},
      {F::RGB16F, P::RGB, {T::HALF, T::FLOAT, T::FLOAT}},
      {F::RGBA16F, P::RGBA, {T::HALF, T::FLOAT, T::FLOAT}},
      {F::R32F, P::R, {T::FLOAT, T::FLOAT, T::FLOAT}},
      {F::RG32F, P::RG, {T::FLOAT, T::FLOAT, T::FLOAT}},
      {F::RGB32F, P::RGB, {T::FLOAT, T::FLOAT, T::FLOAT}},
      {F::RGBA32F, P::RGBA, {T::FLOAT, T::FLOAT, T::FLOAT}},
      {F::R11F_G11F_B10F, P::RGB, {T::UINT_10F_11F_11F_REV, T::HALF, T::FLOAT}},
  };
  const F internal = image::ktx::toTextureFormat(info);
  const P format = image::ktx::toPixelDataFormat(info);
  const T type = image::ktx::toPixelDataType(info);
  for (const UncompressedLayout& layout : kLayouts) {
    if (layout.internal != internal || layout.format != format) continue;
    for (T accepted : layout.types) {
      if (accepted == type) return true;
    }
  }
  return false;
}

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

  // Six faces make a cube map, bounded by the cube-map limit; anything else is checked as 2-D.
  const uint32_t max_side = uint32_t(faces == 6 ? MaxCubeMapSide() : MaxTextureSide());
  if (info.pixelWidth == 0 || info.pixelHeight == 0 || info.pixelWidth > max_side ||
      info.pixelHeight > max_side) {
    return Fail(why, "image size out of range");
  }
  if (info.pixelDepth > 1 || array_elements > 1)
    return Fail(why, "3-D and array textures are not supported");
  if (faces != 1 && faces != 6) return Fail(why, "face count must be 1 or 6");
  if (faces == 6 && info.pixelWidth != info.pixelHeight)
    return Fail(why, "cube faces must be square");
  if (levels == 0) levels = 1;
  // Filament makes a texture with at most the levels its size has and refuses images for others.
  uint32_t size_levels = 1;
  while ((std::max(info.pixelWidth, info.pixelHeight) >> size_levels) > 0) ++size_levels;
  if (levels > size_levels) return Fail(why, "more mip levels than the image size has");

  // The reader walks the key-value entries itself: it takes at least one entry from a non-empty
  // block, reads each key up to its NUL and the value up to the entry's end, and moves on by the
  // entry padded to four bytes until it reaches or passes the block's end. The images start
  // where that walk stops, which for a well-formed file is the end of the block.
  uint64_t at = kHeaderSize;
  const uint64_t key_value_end = at + uint64_t(key_value_bytes);
  if (key_value_end > size) return Fail(why, "key-value data runs past the end");
  if (key_value_bytes > 0) {
    do {
      if (at + 4 > size) return Fail(why, "key-value entry runs past the end");
      const uint64_t entry = ReadU32(bytes + at);
      if (at + 4 + entry > size) return Fail(why, "key-value entry runs past the end");
      if (!std::memchr(bytes + at + 4, 0, entry)) return Fail(why, "key-value entry without a key");
      at += 4 + Pad4(entry);
    } while (at < key_value_end);
  }

  // Each level is its size and then its images back to back, one per face (the size counts one
  // face). The reader takes the next level's size right after the last image: it skips no
  // padding, so the check skips none either.
  const bool compressed = image::ktx::isCompressed(info);
  if (!compressed && !IsAcceptedLayout(info))
    return Fail(why, "pixel format and type not supported");
  // Filament's KTX helpers map an internal format they do not know as compressed (0 among them)
  // to one marker value.
  const auto unknown_compressed =
      image::ktx::toCompressedFilamentEnum<image::ktx::CompressedPixelDataType>(0);
  if (compressed && image::ktx::toCompressedPixelDataType(info) == unknown_compressed) {
    return Fail(why, "compressed format not supported");
  }
  const auto format = image::ktx::toPixelDataFormat(info);
  const auto type = image::ktx::toPixelDataType(info);
  for (uint32_t level = 0; level < levels; ++level) {
    if (at + 4 > size) return Fail(why, "mip level missing");
    const uint64_t image_size = ReadU32(bytes + at);
    at += 4;
    // The reader keeps no data for an empty level, and Filament refuses to upload none.
    if (image_size == 0) return Fail(why, "empty mip level");
    if (!compressed) {
      const uint32_t w = std::max(1u, info.pixelWidth >> level);
      const uint32_t h = std::max(1u, info.pixelHeight >> level);
      const uint64_t needed =
          filament::backend::PixelBufferDescriptor::computeDataSize(format, type, w, h, 1);
      if (needed == 0 || image_size < needed)
        return Fail(why, "mip level smaller than its size needs");
    }
    const uint64_t level_bytes = uint64_t(faces) * image_size;
    if (level_bytes > size - at) return Fail(why, "mip level runs past the end");
    at += level_bytes;
  }
  return true;
}

}  // namespace kinevo
