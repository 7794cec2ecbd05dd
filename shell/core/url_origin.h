#pragma once
// The parts of URL handling the shell needs: a URL's origin, and the strict check of the URL that
// the agent announces (http on a loopback host only).

#include <optional>
#include <string>
#include <string_view>

namespace orvane_desktop {

// Lower-cased scheme, or nullopt when the text does not start with "<scheme>:".
std::optional<std::string> url_scheme(std::string_view url);

// "scheme://host[:port]" with scheme and host lower-cased and the default port of http (80) and
// https (443) left out; nullopt for a URL without an authority ("about:blank", "data:…").
std::optional<std::string> url_origin(std::string_view url);

struct LoopbackUrl {
    std::string url;     // normalised: lower-case scheme and host, default port dropped, path "/" at least
    std::string origin;  // url_origin(url)
};

// Accepts only "http://" on 127.0.0.1, localhost or [::1], with an optional port and no user
// info, and only printable ASCII without backslashes. Anything else gives nullopt.
std::optional<LoopbackUrl> parse_loopback_http_url(std::string_view text);

}  // namespace orvane_desktop
