/*
 * Tests an image's sides and byte count with arithmetic alone and returns the first reason for
 * refusal as text, so callers can reject an upload before allocating.
 */
#include "studio/web/image_upload_check.h"

#include "studio/web/printf_text.h"

namespace kinevo::studio {

bool MakesRgbOrRgbaImage(int32_t width, int32_t height, size_t byte_count) {
  if (width < 1 || height < 1) return false;
  // In 64 bits: width x height x 4 fits for any two 32-bit sides.
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  // A 2x2 image passes with 12 or 16 bytes; 13 fails.
  return byte_count == pixels * 3 || byte_count == pixels * 4;
}

std::optional<std::string> ImageUploadRefusal(int32_t width, int32_t height,
                                              int32_t bytes_per_pixel, size_t byte_count,
                                              int32_t max_side, PixelBytes rule) {
  const bool sides = width >= 1 && height >= 1;
  // In 64 bits: width x height x 4 fits for any two 32-bit sides.
  const uint64_t pixels = sides ? uint64_t(width) * uint64_t(height) : 0;
  // The AT_LEAST branch divides the byte count rather than multiplying by an unchecked
  // bytes_per_pixel, which could overflow: 2x2 at 3 needs 12 bytes, and 11 / 3 = 3 is below 4
  // pixels.
  if (rule == PixelBytes::RGB_OR_RGBA) {
    if (!MakesRgbOrRgbaImage(width, height, byte_count)) {
      return PrintfText("Image size (%zu bytes) does not match %dx%d RGB or RGBA", byte_count,
                        width, height);
    }
  } else if (!sides ||
             (bytes_per_pixel > 0 && byte_count / static_cast<size_t>(bytes_per_pixel) < pixels)) {
    return PrintfText("UploadImage: bad dimensions %dx%dx%d for %zu bytes", width, height,
                      bytes_per_pixel, byte_count);
  }
  // Zero or negative values skip the division above and are refused here.
  if (rule == PixelBytes::AT_LEAST && bytes_per_pixel != 3 && bytes_per_pixel != 4) {
    return PrintfText("UploadImage: unsupported bpp %d (expected 3 or 4)", bytes_per_pixel);
  }
  // A side equal to max_side still passes.
  if (width > max_side || height > max_side) {
    return PrintfText("UploadImage: image of %dx%d pixels is larger than %d pixels a side", width,
                      height, max_side);
  }
  return std::nullopt;
}

}  // namespace kinevo::studio
