/*
 * Turns the host text of a URL into one normal form, and reads a URL's scheme and origin.
 * parse_special_url_host hands bracketed text to parse_ipv6_host; other text is percent-decoded,
 * lower-cased or mapped to ASCII, checked for forbidden characters, and read as IPv4 when its last
 * label is a number. A refusal at any step comes back as nullopt. url_scheme works on its own
 * stripped copy of the text, while url_origin leaves the reading to parse_absolute_url.
 */
#include "shell/core/url_origin.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "shell/core/absolute_url.h"
#include "shell/core/domain_to_ascii.h"

namespace orvane_desktop {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// What a browser does to the text before parsing it: C0 controls and spaces at both ends are
// trimmed, and every tab, line feed and carriage return is removed wherever it stands.
std::string strip_url_text(std::string_view url) {
  // Without the cast, bytes of 0x80 and up would be negative where char is signed, and non-ASCII
  // text would be trimmed too.
  auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && trimmed(url.front())) url.remove_prefix(1);
  while (!url.empty() && trimmed(url.back())) url.remove_suffix(1);
  std::string out;
  out.reserve(url.size());
  for (char c : url)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// Also serves decimal and octal input: ipv4_number compares the result with its radix, and -1
// marks a character that is no digit at all.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XY" becomes the byte XY; a '%' without two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // The output is not decoded again: "%2541" gives "%41", not "A".
    if (in[i] == '%' && i + 2 < in.size() && hex_digit(in[i + 1]) >= 0 &&
        hex_digit(in[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(in[i + 1]) * 16 + hex_digit(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// The result holds at least one part, even for an empty host, so callers may use back() unchecked.
// "a.b." gives "a", "b" and an empty part.
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(host.substr(start));
      return parts;
    }
    parts.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hex with 0x. Values above
// 2^32 are kept at 2^32, which no address part may reach.
std::optional<uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // A bare "0x" has no digits left here and counts as 0.
  uint64_t value = 0;
  for (char c : part) {
    const int d = hex_digit(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    // Capping after each digit keeps the next multiplication far inside 64 bits, however long the
    // part is.
    value = std::min<uint64_t>(value * radix + static_cast<unsigned>(d), uint64_t(1) << 32);
  }
  return value;
}

// A host whose last label is a number is an IPv4 address, however it is written.
bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty()) {
    // An empty host is no number. Otherwise the empty part comes from one trailing dot, which is
    // ignored.
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  const bool digits =
      std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
  // Digits alone decide, even when they are no valid number: "a.09" must go to parse_ipv4 and be
  // refused there (9 is not octal), not pass as a domain.
  if (!last.empty() && digits) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (std::string_view part : parts) {
    const auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part fills all the bytes the earlier parts leave. With two parts it may use three
  // bytes, so it must be below 2^24; with four parts, below 256.
  if (numbers.back() >= (uint64_t(1) << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  // "0x7f.1" gives 127 << 24 plus 1, written as 127.0.0.1.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

}  // namespace

// The text between the brackets of an IPv6 host, as eight 16-bit pieces, written back in the
// shortest form ("[::1]").
std::optional<std::string> parse_ipv6_host(std::string_view in) {
  uint16_t address[8] = {};
  // piece is the next slot to fill; compress is the slot just after the "::", or -1 while none has
  // been seen.
  int piece = 0, compress = -1;
  size_t at = 0;
  // Reading past the end yields '\0', which matches no digit, dot or colon, so the checks below
  // need no bounds tests.
  auto c = [&](size_t i) { return i < in.size() ? in[i] : '\0'; };
  if (c(at) == ':') {
    if (c(at + 1) != ':') return std::nullopt;
    at += 2;
    // The "::" takes up one zero piece itself, hence the increment.
    compress = ++piece;
  }
  while (at < in.size()) {
    if (piece == 8) return std::nullopt;
    if (c(at) == ':') {
      // A second "::" would leave the number of zeros on each side open.
      if (compress != -1) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    while (length < 4 && hex_digit(c(at)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(c(at)));
      ++at;
      ++length;
    }
    if (c(at) == '.') {  // an IPv4 address in the last two pieces
      if (length == 0 || piece > 6) return std::nullopt;
      // The digits were read as hex; step back and read them again as decimal.
      at -= length;
      int numbers_seen = 0;
      while (at < in.size()) {
        int part = -1;
        if (numbers_seen > 0) {
          if (c(at) != '.' || numbers_seen >= 4) return std::nullopt;
          ++at;
        }
        if (c(at) < '0' || c(at) > '9') return std::nullopt;
        while (c(at) >= '0' && c(at) <= '9') {
          const int digit = c(at) - '0';
          if (part == 0) return std::nullopt;  // no leading zeros
          part = part < 0 ? digit : part * 10 + digit;
          if (part > 255) return std::nullopt;
          ++at;
        }
        // Two numbers share a piece: 192.168 becomes 192 * 256 + 168, or 0xc0a8.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      // The IPv4 loop ran to the end of the text and stored its pieces, so the store at the bottom
      // must be skipped.
      break;
    }
    if (c(at) == ':') {
      ++at;
      // A single colon may not end the address. In "1::" the second colon is still unread here, so
      // it passes.
      if (at == in.size()) return std::nullopt;
    } else if (at < in.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Pieces after the "::" move to the end, last one first, and zeros take their place. For
    // "::1", compress is 1 and piece is 2, so the one swap moves the 1 from slot 1 to slot 7.
    int swaps = piece - compress;
    for (int i = 7; i != 0 && swaps > 0; --i, --swaps)
      std::swap(address[i], address[compress + swaps - 1]);
  } else if (piece != 8) {
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // A tie keeps the earlier run: 1:0:0:2:0:0:3:4 is written 1::2:0:0:3:4.
    if (j - i > best_length) best = i, best_length = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  char hex[8];
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // After an earlier piece one colon is already written, so only the second is added.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(address[i]));
    out += hex;
    if (i < 7) out += ":";
  }
  return out + "]";
}

std::optional<std::string> parse_special_url_host(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    if (text.size() < 2 || text.back() != ']') return std::nullopt;
    return parse_ipv6_host(text.substr(1, text.size() - 2));
  }
  const std::string decoded = percent_decode(text);
  if (decoded.empty()) return std::nullopt;
  // An ASCII domain without an "xn--" label only needs lower-casing; every other one goes
  // through the international mapping, which also decodes and checks "xn--" labels.
  std::string domain = lower(decoded);
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
  bool has_ace_label = false;
  for (std::string_view label : split_dots(domain))
    has_ace_label = has_ace_label || label.substr(0, 4) == "xn--";
  if (!ascii || has_ace_label) {
    // The mapping gets the decoded text, not the lower-cased copy, which served only to find the
    // labels.
    auto mapped = domain_to_ascii(decoded);
    if (!mapped) return std::nullopt;
    domain = std::move(*mapped);
  }
  constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
  // This runs after decoding and mapping, so a "%2F" in the host is caught as the "/" it became.
  for (char ch : domain) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u <= 0x20 || u >= 0x7F || kForbidden.find(ch) != std::string_view::npos)
      return std::nullopt;
  }
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

std::optional<std::string> url_scheme(std::string_view url) {
  // Stripping comes first, so " HT\nTP:" (with a real line feed) still gives "http".
  const std::string text = strip_url_text(url);
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return lower(std::string_view(text).substr(0, colon));
}

std::optional<std::string> url_origin(std::string_view url) {
  auto parsed = parse_absolute_url(url);
  if (!parsed) return std::nullopt;
  return std::move(parsed->origin);
}

}  // namespace orvane_desktop
