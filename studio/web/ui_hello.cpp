/*
 * Judges a browser's opening message by its length and then by its header, and returns the text of
 * the first failed check, or nothing when all pass.
 */
#include "studio/web/ui_hello.h"

#include "studio/web/ui_protocol.h"

namespace kinevo::studio {

std::optional<std::string> HelloRefusal(std::span<const uint8_t> message) {
  // Must come first: ReadUiHeader reads eight bytes without looking at the span's length.
  if (message.size() != kUiHeaderSize) {
    return "the handshake has " + std::to_string(message.size()) + " bytes, expected 8";
  }
  const UiCommandHeader header = ReadUiHeader(message.data());
  if (header.size != kUiHeaderSize || header.kind != static_cast<uint8_t>(UiCommandKind::HELLO)) {
    return std::string("the handshake is not a Studio UI Hello message");
  }
  if (header.version != kUiProtocolVersion) {
    return "browser uses Studio UI protocol version " + std::to_string(header.version) +
           ", viewer uses version 1 (reload the page)";
  }
  return std::nullopt;
}

}  // namespace kinevo::studio
