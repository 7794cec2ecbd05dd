#include "shell/core/url_origin.h"

#include <algorithm>
#include <cctype>

namespace orvane_desktop {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Splits "host[:port]" (host may be "[v6]"); false when the port is not 1..65535 digits.
bool split_host_port(std::string_view authority, std::string& host, std::string& port) {
    size_t host_end;
    if (!authority.empty() && authority.front() == '[') {
        host_end = authority.find(']');
        if (host_end == std::string_view::npos) return false;
        ++host_end;
    } else {
        host_end = authority.find(':');
        if (host_end == std::string_view::npos) host_end = authority.size();
    }
    host = lower(authority.substr(0, host_end));
    port.clear();
    if (host_end == authority.size()) return !host.empty();
    if (authority[host_end] != ':') return false;
    std::string_view digits = authority.substr(host_end + 1);
    if (digits.empty()) return !host.empty();  // "host:" means the default port
    if (digits.size() > 5) return false;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = std::to_string(value);
    return !host.empty();
}

bool is_default_port(const std::string& scheme, const std::string& port) {
    return (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
}

}  // namespace

std::optional<std::string> url_scheme(std::string_view url) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
    for (size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return lower(url.substr(0, colon));
}

std::optional<std::string> url_origin(std::string_view url) {
    const auto scheme = url_scheme(url);
    if (!scheme) return std::nullopt;
    std::string_view rest = url.substr(scheme->size() + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string host, port;
    if (!split_host_port(authority, host, port)) return std::nullopt;
    std::string origin = *scheme + "://" + host;
    if (!port.empty() && !is_default_port(*scheme, port)) origin += ":" + port;
    return origin;
}

std::optional<LoopbackUrl> parse_loopback_http_url(std::string_view text) {
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '\\') return std::nullopt;
    }
    const auto scheme = url_scheme(text);
    if (!scheme || *scheme != "http") return std::nullopt;
    std::string_view rest = text.substr(5);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    const size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authority_end);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string host, port;
    if (!split_host_port(authority, host, port)) return std::nullopt;
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return std::nullopt;

    LoopbackUrl out;
    out.origin = "http://" + host;
    if (!port.empty() && port != "80") out.origin += ":" + port;
    std::string_view tail = rest.substr(authority_end);
    out.url = out.origin;
    if (tail.empty() || tail.front() != '/') out.url += "/";
    out.url += tail;
    return out;
}

}  // namespace orvane_desktop
