/*
 * Reads a whole PNG into memory, walks its chunks to check the header and gather the compressed
 * pixels, then inflates them in one call and copies the rows out without their filter bytes. The
 * expected size comes from the caller and is checked against the header, so buffer sizes rest on
 * checked arguments and not on what the file claims.
 */
#include "tests/studio/scene/png_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include <zlib.h>

namespace kinevo::testing {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// At 16384 x 16384 the inflated rows take 65537 * 16384 = 1,073,758,208 bytes, which still fits a
// 32-bit uLong.
constexpr int kMaxSide = 1 << 14;

// Big-endian, as PNG stores its integers. The casts come before the shifts because a byte of 0x80
// or more shifted by 24 would overflow a signed int.
uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

bool ReadPng(const std::string& path, int width, int height, std::vector<uint8_t>* rgba) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return false;

  bool header = false;
  std::vector<uint8_t> packed;
  // A chunk is length (4), type (4), body and CRC (4), so 12 bytes must remain before the length
  // and type may be read.
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const uint32_t length = Get32(&bytes[at]);
    // The loop condition keeps this subtraction from wrapping, and no sum with the file's own
    // length can overflow.
    if (length > bytes.size() - at - 12) return false;
    const uint8_t* type = &bytes[at + 4];
    const uint8_t* body = &bytes[at + 8];
    if (std::memcmp(type, "IHDR", 4) == 0) {
      // 8-bit RGBA, deflate, no filter method beyond 0, no interlace.
      if (length != 13 || Get32(body) != uint32_t(width) || Get32(body + 4) != uint32_t(height) ||
          body[8] != 8 || body[9] != 6 || body[10] != 0 || body[11] != 0 || body[12] != 0) {
        return false;
      }
      header = true;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // The image data may be split over several IDAT chunks that form one zlib stream, so they
      // are joined before inflating.
      packed.insert(packed.end(), body, body + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += size_t(length) + 12;
  }
  if (!header) return false;

  // One filter byte, then four bytes per pixel: a width of 2 gives rows of 9 bytes.
  const size_t row = 1 + size_t(width) * 4;
  std::vector<uint8_t> raw(row * size_t(height));
  uLongf raw_size = static_cast<uLongf>(raw.size());
  // raw_size goes in as the room available and comes back as the bytes produced. Data that is too
  // long fails the call, and data that is too short fails the comparison.
  if (uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      raw_size != raw.size()) {
    return false;
  }
  // Up to here a failure leaves *rgba untouched; a filtered row found below returns false with it
  // already resized.
  rgba->resize(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* line = &raw[row * size_t(y)];
    if (line[0] != 0) return false;  // only unfiltered rows, as WritePng writes them
    std::memcpy(&(*rgba)[size_t(y) * width * 4], line + 1, size_t(width) * 4);
  }
  return true;
}

}  // namespace kinevo::testing
