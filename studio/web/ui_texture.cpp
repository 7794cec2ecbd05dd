/*
 * Builds texture messages: a 32-byte header, followed for pixel commands by the rectangle's rows
 * packed without gaps. EncodeTextureMessage checks the rectangle, the command size and the pixel
 * span before it allocates or copies, so a refused call throws without output.
 * EncodeTextureDestroy shares the header writer and sends no pixels.
 */
#include "studio/web/ui_texture.h"

#include <cstring>
#include <stdexcept>

#include "studio/web/byte_order.h"
#include "studio/web/ui_protocol.h"

namespace kinevo::studio {
namespace {

void WriteTextureHeader(uint8_t* p, uint32_t size, int32_t wire_id, TextureOp op,
                        TextureFormat format, TextureRect rect) {
  WriteUiHeader(p, {size, 0, static_cast<uint8_t>(UiCommandKind::TEXTURE), kUiProtocolVersion});
  // Wire ids are signed 32-bit on the viewer's side and travel sign-extended.
  wire::PutU64(p + 8, static_cast<uint64_t>(static_cast<int64_t>(wire_id)));
  wire::PutU32(p + 16, static_cast<uint32_t>(op));
  wire::PutU32(p + 20, static_cast<uint32_t>(format));
  wire::PutU16(p + 24, rect.x);
  wire::PutU16(p + 26, rect.y);
  wire::PutU16(p + 28, rect.w);
  wire::PutU16(p + 30, rect.h);
}

}  // namespace

int TextureBytesPerPixel(TextureFormat format) {
  return format == TextureFormat::ALPHA8 ? 1 : 4;
}

std::vector<uint8_t> EncodeTextureMessage(int32_t wire_id, TextureOp op,
                                          const TexturePixels& texture, TextureRect rect) {
  const size_t bpp = static_cast<size_t>(TextureBytesPerPixel(texture.format));
  // Negative sizes are tested first, because the casts below would turn them into huge values that
  // any rectangle fits.
  if (texture.width < 0 || texture.height < 0 ||
      size_t{rect.x} + rect.w > static_cast<size_t>(texture.width) ||
      size_t{rect.y} + rect.h > static_cast<size_t>(texture.height)) {
    throw std::out_of_range("Texture rectangle lies outside the texture.");
  }
  const size_t row_bytes = size_t{rect.w} * bpp;
  const size_t size = kTextureHeaderSize + row_bytes * rect.h;
  // A 32768 x 32768 RGBA32 rectangle takes 2^32 bytes plus the header, just too many for the
  // field.
  if (size > kMaxTextureCommandSize) {
    throw std::length_error("Texture command too large for its size field.");
  }
  const size_t stride = static_cast<size_t>(texture.width) * bpp;
  if (texture.pixels.size() < stride * static_cast<size_t>(texture.height)) {
    throw std::out_of_range("Texture pixels are shorter than the texture.");
  }
  std::vector<uint8_t> out(size);
  WriteTextureHeader(out.data(), static_cast<uint32_t>(size), wire_id, op, texture.format, rect);
  uint8_t* dst = out.data() + kTextureHeaderSize;
  // An empty rectangle yields the header alone. For x 2, y 1, w 3, h 2 in a texture 10 pixels wide
  // at 4 bytes each, stride is 40 and two runs of 12 bytes are copied, from offsets 48 and 88.
  for (size_t r = 0; r < rect.h && row_bytes > 0; ++r, dst += row_bytes) {
    std::memcpy(dst, texture.pixels.data() + (rect.y + r) * stride + rect.x * bpp, row_bytes);
  }
  return out;
}

std::vector<uint8_t> EncodeTextureDestroy(int32_t wire_id) {
  std::vector<uint8_t> out(kTextureHeaderSize);
  WriteTextureHeader(out.data(), kTextureHeaderSize, wire_id, TextureOp::DESTROY,
                     TextureFormat::RGBA32, {});
  return out;
}

}  // namespace kinevo::studio
