#pragma once
// Texture commands: create or replace a whole texture, update a rectangle of it, or destroy it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kinevo::studio {

inline constexpr size_t kTextureHeaderSize = 32;
// Largest Texture command: its size field is 32 bits (unlike Frame and Text commands, it has no
// 16 MiB limit).
inline constexpr uint64_t kMaxTextureCommandSize = 0xFFFFFFFFu;

enum class TextureOp : uint32_t {
  WHOLE = 0,
  UPDATE = 1,
  DESTROY = 2,
};

enum class TextureFormat : uint32_t {
  ALPHA8 = 0,  // 1 byte per pixel
  RGBA32 = 1,  // 4 bytes per pixel: R, G, B, A
};

int TextureBytesPerPixel(TextureFormat format);

struct TextureRect {
  uint16_t x = 0, y = 0, w = 0, h = 0;
};

// A texture's pixels as the viewer holds them: rows top first, tightly packed.
struct TexturePixels {
  TextureFormat format = TextureFormat::RGBA32;
  int width = 0;
  int height = 0;
  std::span<const uint8_t> pixels;
};

// A whole-texture (rect = whole texture) or update command for wire id `wire_id` (positive).
// Throws std::out_of_range when the rectangle is not inside the texture or the pixels are short,
// and std::length_error when the command would not fit the 32-bit size field.
std::vector<uint8_t> EncodeTextureMessage(int32_t wire_id, TextureOp op,
                                          const TexturePixels& texture, TextureRect rect);

// The 32-byte destroy command: operation 2, format 1, an all-zero rectangle and no pixels.
std::vector<uint8_t> EncodeTextureDestroy(int32_t wire_id);

}  // namespace kinevo::studio
