/*
 * Puts a zero filter byte before each row, deflates all rows as one zlib stream and writes the
 * signature followed by the IHDR, IDAT and IEND chunks. Compression comes before the file is
 * opened, so a wrong pixel count or a zlib failure leaves an existing file at that path as it was.
 */
#include "tests/studio/scene/png_writer.h"

#include <fstream>

#include <zlib.h>

namespace kinevo::testing {

namespace {

// Most significant byte first: 0x01020304 is appended as 1, 2, 3, 4.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::ofstream& file, const char type[4], const std::vector<uint8_t>& body) {
  std::vector<uint8_t> bytes;
  Put32(&bytes, static_cast<uint32_t>(body.size()));
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), body.begin(), body.end());
  // The CRC covers the type and the body but not the length, hence the start at byte 4 and the
  // size of body + 4.
  Put32(&bytes,
        static_cast<uint32_t>(crc32(0, bytes.data() + 4, static_cast<uInt>(body.size() + 4))));
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  // Widening width first makes the whole product size_t, so it is not computed in int.
  if (rgba.size() != size_t(width) * height * 4) return false;
  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (1 + size_t(width) * 4));
  for (int row = 0; row < height; ++row) {
    raw.push_back(0);  // no filter
    const uint8_t* line = rgba.data() + size_t(row) * width * 4;
    raw.insert(raw.end(), line, line + size_t(width) * 4);
  }
  // compressBound gives the worst case, so the output buffer is large enough even for pixels that
  // do not shrink. compress2 then replaces packed_size with the real size, to which the buffer is
  // cut.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) !=
      Z_OK) {
    return false;
  }
  packed.resize(packed_size);

  std::ofstream file(path, std::ios::binary);
  if (!file) return false;
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  file.write(reinterpret_cast<const char*>(signature), 8);
  std::vector<uint8_t> header;
  Put32(&header, static_cast<uint32_t>(width));
  Put32(&header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  Chunk(file, "IHDR", header);
  Chunk(file, "IDAT", packed);
  Chunk(file, "IEND", {});
  return bool(file);
}

}  // namespace kinevo::testing
