#pragma once
// Text commands: a clipboard text or a URL for the browser, UTF-8 without a terminator.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kinevo::studio {

// Longest text that keeps the whole command within 16 MiB.
inline constexpr size_t kTextMaxBytes = 16u * 1024 * 1024 - 8;

// Dear ImGui's marker in front of a clipboard text that is a URL to open: "\x01OPEN_URL:".
inline constexpr size_t kOpenUrlMarkerSize = 10;

enum class TextKind : uint16_t {
  CLIPBOARD = 0,
  URL = 1,
};

// The longest prefix of `text` of at most `limit` bytes that does not end inside a UTF-8
// character: the cut falls where the next byte is not a continuation byte.
std::string_view CutUtf8(std::string_view text, size_t limit = kTextMaxBytes);

// A Text command; texts over the limit are cut at a character boundary.
std::vector<uint8_t> EncodeTextCommand(std::string_view text, TextKind kind);

// A clipboard text as Dear ImGui hands it over: the marker "\x01OPEN_URL:" turns the rest into a
// URL for the browser to open.
std::vector<uint8_t> EncodeClipboardText(std::string_view text);

}  // namespace kinevo::studio
