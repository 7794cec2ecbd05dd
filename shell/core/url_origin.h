#pragma once
// The parts of URL handling the shell needs: a URL's scheme and origin, and the host readers that
// the URL parser (absolute_url.h) uses.

#include <optional>
#include <string>
#include <string_view>

namespace orvane_desktop {

// Lower-cased scheme, or nullopt when the text does not start with "<scheme>:". As in browsers,
// C0 controls and spaces at both ends and tabs and newlines anywhere are ignored.
std::optional<std::string> url_scheme(std::string_view url);

// The origin of a URL as parse_absolute_url reads it (one parser, one origin everywhere):
// "scheme://host[:port]" for http, https, ws, wss and ftp, with the scheme's default port left
// out. nullopt when the text is no absolute URL, and for the opaque origin of every other scheme
// ("orvane:", "file:", "data:", "about:blank", ...): an opaque origin equals no other origin, so
// callers compare only origins that are there.
std::optional<std::string> url_origin(std::string_view url);

// The host of a special URL (http, https, ws, wss, ftp, file) as the standard's host parser
// reads it: an IPv6 address in brackets or an IPv4 address in any of its forms, written in their
// usual form, or a domain after percent-decoding and domain-to-ASCII (lower-cased; a domain
// outside ASCII or with an "xn--" label through the international mapping, "bücher.example"
// becoming "xn--bcher-kva.example"). A domain whose ASCII form ends in a number is read as an
// IPv4 address. nullopt for a forbidden code point, an invalid address, and a domain the
// mapping refuses.
std::optional<std::string> parse_special_url_host(std::string_view text);

// The IPv6 address between the brackets of a host, in its shortest form with the brackets.
std::optional<std::string> parse_ipv6_host(std::string_view text);

}  // namespace orvane_desktop
