// url_origin, url_scheme, parse_absolute_url and the special-URL host parser (with its domain to
// ASCII) on any text. url_origin is the parser's origin. An origin, read again, is itself, and
// never carries userinfo, a backslash or whitespace. A parsed URL's serialisation reads back as
// itself with the same origin, holds no byte the standard always encodes (controls, bytes outside
// ASCII; a space only inside an opaque path), and its origin is the one url_origin reads from
// it. A host the host parser gives is ASCII, non-empty and reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "shell/core/absolute_url.h"
#include "shell/core/url_origin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  orvane_desktop::url_scheme(text);
  if (const auto host = orvane_desktop::parse_special_url_host(text)) {
    if (host->empty()) std::abort();
    for (char c : *host) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u >= 0x7F) std::abort();
    }
    if (orvane_desktop::parse_special_url_host(*host) != host) std::abort();
  }
  const auto parsed = orvane_desktop::parse_absolute_url(text);
  if (orvane_desktop::url_origin(text) != (parsed ? parsed->origin : std::nullopt)) std::abort();
  if (const auto origin = orvane_desktop::url_origin(text)) {
    if (origin->find_first_of("@\\ \t\r\n") != std::string::npos) std::abort();
    if (orvane_desktop::url_origin(*origin) != origin) std::abort();
  }
  if (const auto& url = parsed) {
    for (char c : url->href) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u >= 0x7F) std::abort();
    }
    // A space stays only inside the opaque path of a URL without an origin ("mailto:a b").
    if (url->href.front() == ' ' || url->href.back() == ' ') std::abort();
    if (url->origin && url->href.find(' ') != std::string::npos) std::abort();
    const auto again = orvane_desktop::parse_absolute_url(url->href);
    if (!again || again->href != url->href || again->origin != url->origin) std::abort();
    if (url->origin && orvane_desktop::url_origin(url->href) != url->origin) std::abort();
  }
  return 0;
}
