// The one check of an image that Python uploads for Dear ImGui to draw, through the headless
// interface or the windowed Studio's bridge: sides of 1 to a largest side, 3 (RGB) or 4 (RGBA)
// bytes per pixel, and pixel bytes that make the image, all before anything is allocated.
// An empty upload to the bridge (which only removes an image) is not an image and is not checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kinevo::studio {

// How the pixel bytes must make the image.
enum class PixelBytes {
  // At least width x height x the bytes per pixel; surplus bytes are ignored.
  AT_LEAST,
  // Exactly width x height x 3 or x 4: the length decides the bytes per pixel, and the given
  // bytes per pixel is not looked at.
  RGB_OR_RGBA,
};

// Whether `byte_count` bytes are exactly `width` x `height` pixels of 3 (RGB) or 4 (RGBA) bytes,
// with both sides 1 or more.
bool MakesRgbOrRgbaImage(int32_t width, int32_t height, size_t byte_count);

// Why `byte_count` bytes cannot be uploaded as an image of `width` x `height` pixels of
// `bytes_per_pixel` bytes, with sides of at most `max_side`; nothing when they can.
std::optional<std::string> ImageUploadRefusal(int32_t width, int32_t height,
                                              int32_t bytes_per_pixel, size_t byte_count,
                                              int32_t max_side, PixelBytes rule);

}  // namespace kinevo::studio
