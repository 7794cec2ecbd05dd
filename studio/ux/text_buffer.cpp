#include "studio/ux/text_buffer.h"

#include <cstdio>

namespace kinevo::studio {
namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Bytes in the sequence that `lead` begins, or 1 for a byte that cannot begin one.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace

size_t Utf8PrefixLength(std::string_view text, size_t max_bytes) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t length = SequenceLength(static_cast<unsigned char>(text[pos]));
    // A truncated or malformed sequence counts byte by byte.
    for (size_t i = 1; i < length; ++i) {
      if (pos + i >= text.size() || !IsContinuation(static_cast<unsigned char>(text[pos + i]))) {
        length = 1;
        break;
      }
    }
    if (pos + length > max_bytes) break;
    pos += length;
  }
  return pos;
}

size_t CopyToTextBuffer(std::string_view text, char* buffer, size_t buffer_size) {
  if (buffer == nullptr || buffer_size == 0) return 0;
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  const size_t length = Utf8PrefixLength(text, buffer_size - 1);
  // The text is an argument, never the format.
  std::snprintf(buffer, buffer_size, "%.*s", static_cast<int>(length), text.data());
  return length;
}

}  // namespace kinevo::studio
