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
  // The parts of the URL record that the serialisation is made of.
  std::string scheme;
  std::string username, password;  // percent-encoded
  std::optional<std::string> host;
  std::optional<unsigned> port;  // nullopt for none or the scheme's default
};

// nullopt when the text is no absolute URL: no scheme, a special URL without a host, a bad port,
// an invalid IPv4 or IPv6 address, a forbidden code point in a host, or a domain that the
// international mapping refuses (parse_special_url_host).
std::optional<AbsoluteUrl> parse_absolute_url(std::string_view text);

}  // namespace orvane_desktop
