#pragma once
// Absolute URLs as the WHATWG URL Standard's basic parser reads them (no base URL): the text the
// agent announces is parsed, its serialisation is what window "main" loads, and its origin is
// the agent's origin.

#include <optional>
#include <string>
#include <string_view>

namespace orvane_desktop {

struct AbsoluteUrl {
  std::string href;  // the serialised URL: lower-case scheme and host, percent-encoded as the
                     // standard does, default port dropped, "." and ".." path parts resolved
  // "scheme://host[:port]" for http, https, ws, wss and ftp; nullopt for the opaque origin of
  // every other scheme (file, data, javascript, a custom scheme, ...).
  std::optional<std::string> origin;
};

// nullopt when the text is no absolute URL: no scheme, a special URL without a host, a bad port,
// an invalid IPv4 or IPv6 address, or a forbidden code point in a host. Domains that need the
// international mapping (a byte outside ASCII once percent-decoded, or an "xn--" label) are not
// read here and give nullopt too.
std::optional<AbsoluteUrl> parse_absolute_url(std::string_view text);

}  // namespace orvane_desktop
