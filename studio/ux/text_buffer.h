// Copying text into the fixed-size, zero-terminated character buffers that Dear ImGui edits.
#pragma once

#include <cstddef>
#include <string_view>

namespace kinevo::studio {

// Length of the longest prefix of `text` that has at most `max_bytes` bytes and does not end
// inside a UTF-8 sequence. Bytes that are not part of a well-formed sequence count as single
// characters.
size_t Utf8PrefixLength(std::string_view text, size_t max_bytes);

// Writes `text` into `buffer` (of `buffer_size` bytes, at least 1) as a zero-terminated string:
// the text ends at its first zero character and is cut at a character boundary so that it fits
// with its terminator. Returns the number of bytes written before the terminator.
size_t CopyToTextBuffer(std::string_view text, char* buffer, size_t buffer_size);

}  // namespace kinevo::studio
