#pragma once
// The parts of URL handling the shell needs: a URL's origin, and the strict check of the URL that
// the agent announces (http on a loopback host only).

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

struct LoopbackUrl {
    std::string url;     // normalised: lower-case scheme and host, default port dropped, path "/" at least
    std::string origin;  // url_origin(url)
};

// Accepts only "http://" on 127.0.0.1, localhost or [::1], with an optional port and no user
// info, and only printable ASCII without backslashes. Anything else gives nullopt.
std::optional<LoopbackUrl> parse_loopback_http_url(std::string_view text);

}  // namespace orvane_desktop
