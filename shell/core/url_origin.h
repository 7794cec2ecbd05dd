#pragma once
// The parts of URL handling the shell needs: a URL's scheme and origin, and the host readers that
// the URL parser shares.

#include <optional>
#include <string>
#include <string_view>

namespace orvane_desktop {

// Lower-cased scheme, or nullopt when the text does not start with "<scheme>:". As in browsers,
// C0 controls and spaces at both ends and tabs and newlines anywhere are ignored.
std::optional<std::string> url_scheme(std::string_view url);

// The origin "scheme://host[:port]" as a browser computes it, with the scheme's default port left
// out. URLs of the special schemes (http, https, ws, wss, ftp) are read the way the WHATWG URL
// standard reads them: a backslash counts as a slash, tabs and newlines are removed, userinfo up
// to the last '@' is skipped, the host is percent-decoded, lower-cased and IPv4 and IPv6
// addresses are written in their usual form. Other schemes give an origin only for "//" and a
// plain lower-case host. nullopt for a URL without an origin of its own ("about:blank", "data:",
// "file:") and for any host that cannot be read unambiguously (a domain outside ASCII or in
// "xn--" form, a forbidden character, a bad port).
std::optional<std::string> url_origin(std::string_view url);

// The host of a special URL (http, https, ws, wss, ftp, file) as the standard reads it: an IPv6
// address in brackets or an IPv4 address in any of its forms, written in their usual form, or a
// lower-cased ASCII domain after percent-decoding. nullopt for a forbidden code point, an invalid
// address, and domains that need the international mapping tables (any byte outside ASCII, or a
// label in "xn--" form), which cannot be read here the way every browser reads them.
std::optional<std::string> parse_special_url_host(std::string_view text);

// The IPv6 address between the brackets of a host, in its shortest form with the brackets.
std::optional<std::string> parse_ipv6_host(std::string_view text);

}  // namespace orvane_desktop
