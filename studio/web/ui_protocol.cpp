/*
 * Writes and reads the eight header bytes at matching offsets, size at 0, flags at 4, kind at 6
 * and version at 7, without checking any value.
 */
#include "studio/web/ui_protocol.h"

#include "studio/web/byte_order.h"

namespace kinevo::studio {

void WriteUiHeader(uint8_t* out, const UiCommandHeader& header) {
  wire::PutU32(out, header.size);
  wire::PutU16(out + 4, header.flags);
  out[6] = header.kind;
  out[7] = header.version;
}

UiCommandHeader ReadUiHeader(const uint8_t* in) {
  UiCommandHeader header;
  header.size = wire::GetU32(in);
  header.flags = wire::GetU16(in + 4);
  header.kind = in[6];
  header.version = in[7];
  return header;
}

}  // namespace kinevo::studio
