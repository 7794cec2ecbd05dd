/*
 * Builds text messages for the browser, a header followed by the raw bytes. EncodeClipboardText
 * picks the kind and strips the URL marker before EncodeTextCommand cuts the text, so the marker
 * does not count towards the limit.
 */
#include "studio/web/ui_text.h"

#include <cstring>

#include "studio/web/ui_protocol.h"

namespace kinevo::studio {
namespace {

constexpr std::string_view kOpenUrlMarker("\x01OPEN_URL:", 10);

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string_view CutUtf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[length] is the first byte dropped. Cutting 61 C3 A9 at 2 meets A9, steps back to C3 and
  // keeps only 61.
  size_t length = limit;
  while (length > 0 && IsContinuationByte(text[length])) --length;
  return text.substr(0, length);
}

std::vector<uint8_t> EncodeTextCommand(std::string_view text, TextKind kind) {
  const std::string_view body = CutUtf8(text);
  std::vector<uint8_t> out(kUiHeaderSize + body.size());
  WriteUiHeader(out.data(), {static_cast<uint32_t>(out.size()), static_cast<uint16_t>(kind),
                             static_cast<uint8_t>(UiCommandKind::TEXT), kUiProtocolVersion});
  if (!body.empty()) std::memcpy(out.data() + kUiHeaderSize, body.data(), body.size());
  return out;
}

std::vector<uint8_t> EncodeClipboardText(std::string_view text) {
  if (text.starts_with(kOpenUrlMarker)) {
    return EncodeTextCommand(text.substr(kOpenUrlMarker.size()), TextKind::URL);
  }
  return EncodeTextCommand(text, TextKind::CLIPBOARD);
}

}  // namespace kinevo::studio
