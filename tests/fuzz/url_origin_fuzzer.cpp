// url_origin, url_scheme and parse_loopback_http_url on any text. An origin, read again, is
// itself, and never carries userinfo, a backslash or whitespace.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvane_desktop::url_scheme(text);
  if (const auto origin = orvane_desktop::url_origin(text)) {
    if (origin->find_first_of("@\\ \t\r\n") != std::string::npos) std::abort();
    if (orvane_desktop::url_origin(*origin) != origin) std::abort();
  }
  if (const auto loopback = orvane_desktop::parse_loopback_http_url(text)) {
    if (orvane_desktop::url_origin(loopback->url) != loopback->origin) std::abort();
  }
  return 0;
}
