#pragma once
// The "Studio UI" protocol's common command header and constants. Every command is one message
// of its own; the header's size field is the whole command's length.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace kinevo::studio {

inline constexpr uint8_t kUiProtocolVersion = 1;
inline constexpr size_t kUiHeaderSize = 8;
// Largest frame or text command the viewer sends.
inline constexpr size_t kUiMaxMessageSize = 16u * 1024 * 1024;

enum class UiCommandKind : uint8_t {
  HELLO = 1,
  INPUT = 2,
  TEXTURE = 3,
  FRAME = 4,
  TEXT = 5,
};

struct UiCommandHeader {
  uint32_t size = 0;
  uint16_t flags = 0;
  uint8_t kind = 0;
  uint8_t version = kUiProtocolVersion;
};

// Raised by the decoders when a message breaks its layout.
class WireFormatError : public std::runtime_error {
 public:
  explicit WireFormatError(const std::string& what) : std::runtime_error(what) {}
};

void WriteUiHeader(uint8_t* out, const UiCommandHeader& header);
// The caller guarantees at least kUiHeaderSize readable bytes.
UiCommandHeader ReadUiHeader(const uint8_t* in);

}  // namespace kinevo::studio
