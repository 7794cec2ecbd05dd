/*
 * Turns a text into a URL record and writes the record back out in normalised form.
 * parse_absolute_url trims the input, reads the scheme, cuts off the fragment and then the query,
 * and sends the remainder down one of five routes: file, the other special schemes, an opaque
 * path, an authority with an optional path, or a path alone. The helpers fill one shared UrlParts
 * and percent-encode as they go, so serialise only joins finished pieces. A bad host or port ends
 * the parse with nullopt, and the half-filled record is dropped.
 */
#include "shell/core/absolute_url.h"

#include <cctype>
#include <vector>

#include "shell/core/url_origin.h"

namespace orvane_desktop {

namespace {

// The standard's percent-encode sets, each a superset of the one before it (but for the
// special-query set, which adds the apostrophe to the query set only).
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// The tests run from the smallest set to the largest, and each set returns as soon as its own
// characters are covered, so the order of the lines defines the sets. A '#' is encoded in a query
// but stays as it is in a fragment, which returns before that test. '%' is in no set, so escapes
// already in the text survive: "%20" does not become "%2520".
bool must_encode(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  if (set == EncodeSet::C0Control) return false;
  if (c == ' ' || c == '"' || c == '<' || c == '>') return true;
  if (set == EncodeSet::Fragment) return c == '`';
  if (c == '#') return true;
  if (set == EncodeSet::Query) return false;
  if (set == EncodeSet::SpecialQuery) return c == '\'';
  if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}') return true;
  if (set == EncodeSet::Path) return false;
  return c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '|';
}

// Code points outside ASCII are encoded byte by byte, which for UTF-8 text is the standard's
// encoding of the code point.
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // The cast keeps bytes above 0x7F positive; with a signed char, c >> 4 could index before the
    // start of kHex. A space, 0x20, gives the digits 2 and 0, so "%20".
    const unsigned char c = static_cast<unsigned char>(ch);
    if (must_encode(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
}

// C0 controls and spaces are trimmed at both ends, and tabs and newlines removed everywhere.
std::string strip_input(std::string_view in) {
  // Compared as unsigned, because a signed char would make UTF-8 bytes negative and trim them as
  // if they were controls.
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!in.empty() && c0_or_space(in.front())) in.remove_prefix(1);
  while (!in.empty() && c0_or_space(in.back())) in.remove_suffix(1);
  std::string out;
  out.reserve(in.size());
  for (char c : in)
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  return out;
}

// Also serves as the test for special schemes other than "file", and decides which URLs get an
// origin, so a scheme added here changes all three behaviours.
std::optional<unsigned> default_port_of(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80u;
  if (scheme == "https" || scheme == "wss") return 443u;
  if (scheme == "ftp") return 21u;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port_of(scheme).has_value();
}

// Only text is folded to lower case; the second argument must already be lower case or nothing
// will match.
bool ascii_equal_lower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  return true;
}

bool is_single_dot(std::string_view s) {
  return s == "." || ascii_equal_lower(s, "%2e");
}

// Dots may arrive escaped, in either letter case, so ".%2E" climbs a level just as ".." does.
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_equal_lower(s, ".%2e") || ascii_equal_lower(s, "%2e.") ||
         ascii_equal_lower(s, "%2e%2e");
}

bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && std::isalpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

// A host of a URL that is not special: an IPv6 address, or an opaque host without the forbidden
// host code points, C0 controls and bytes outside ASCII percent-encoded.
std::optional<std::string> parse_opaque_host(std::string_view text) {
  if (!text.empty() && text.front() == '[') {
    if (text.size() < 2 || text.back() != ']') return std::nullopt;
    return parse_ipv6_host(text.substr(1, text.size() - 2));
  }
  // The explicit length of 17 is needed because the list starts with a NUL, which would otherwise
  // end the string at once. It must change along with the list.
  constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
  for (char c : text)
    if (kForbidden.find(c) != std::string_view::npos) return std::nullopt;
  std::string out;
  append_encoded(out, text, EncodeSet::C0Control);
  return out;
}

// An empty optional and an empty string mean different things here: host "" still writes "//", and
// query "" still writes "?", while nullopt writes nothing. When opaque_path is set, path is not
// used.
struct UrlParts {
  std::string scheme;
  bool special = false;
  std::string username, password;
  std::optional<std::string> host;
  std::optional<unsigned> port;
  std::optional<std::string> opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query, fragment;
};

bool is_separator(char c, bool special) {
  return c == '/' || (special && c == '\\');
}

// "user:pass@host:port" up to the path; false on a missing host or a bad port.
bool parse_authority(std::string_view authority, UrlParts& url) {
  // The last '@' ends the user info, so an earlier one belongs to it and is encoded: "a@b@host"
  // gives the username "a%40b". Within the user info the first ':' splits name from password, and
  // later colons are encoded.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const size_t colon = userinfo.find(':');
    append_encoded(url.username, userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos)
      append_encoded(url.password, userinfo.substr(colon + 1), EncodeSet::Userinfo);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;
  }
  size_t colon = std::string_view::npos;
  bool in_brackets = false;
  // Colons inside brackets belong to an IPv6 address: in "[::1]:8080" the port starts at the colon
  // after ']'.
  for (size_t i = 0; i < authority.size() && colon == std::string_view::npos; ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) colon = i;
  }
  const std::string_view host_text = authority.substr(0, colon);
  if (host_text.empty() && (url.special || colon != std::string_view::npos)) return false;
  if (colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(colon + 1);
    unsigned value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Checked after each digit, so value never grows past 655359 and cannot overflow, however
      // long the port is. Leading zeros are harmless: "00080" is 80.
      if (value > 65535) return false;
    }
    if (!digits.empty() && value != default_port_of(url.scheme)) url.port = value;
  }
  url.host = url.special ? parse_special_url_host(host_text) : parse_opaque_host(host_text);
  return url.host.has_value();
}

void shorten_path(UrlParts& url) {
  if (url.scheme == "file" && url.path.size() == 1 && url.path[0].size() == 2 &&
      std::isalpha(static_cast<unsigned char>(url.path[0][0])) && url.path[0][1] == ':')
    return;
  if (!url.path.empty()) url.path.pop_back();
}

// The path state: segments split at "/" (and "\" in special URLs), dot segments resolved, each
// code point encoded with the path set.
void parse_path(std::string_view text, UrlParts& url) {
  std::string buffer;
  // Runs one step past the last character, so that the final segment is handled by the same branch
  // as those ended by a separator. Empty text therefore still adds one empty segment, which
  // serialises as "/".
  for (size_t i = 0;; ++i) {
    const bool end = i == text.size();
    if (end || is_separator(text[i], url.special)) {
      const bool slash_follows = !end;
      if (is_double_dot(buffer)) {
        shorten_path(url);
        // A dot segment at the end leaves an empty segment to keep the trailing slash: "a/b/.."
        // becomes "a" and "", written "/a/". In "a/../b" a slash follows, so only "b" remains.
        if (!slash_follows) url.path.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (!slash_follows) url.path.emplace_back();
      } else {
        // The path set leaves '|' unencoded, so "C|" reaches this test intact and is stored as
        // "C:". Only the first segment counts as a drive.
        if (url.scheme == "file" && url.path.empty() && is_drive_letter(buffer)) {
          if (url.host && !url.host->empty()) url.host = "";
          buffer[1] = ':';
        }
        url.path.push_back(buffer);
      }
      buffer.clear();
      if (end) return;
      continue;
    }
    append_encoded(buffer, text.substr(i, 1), EncodeSet::Path);
  }
}

// A path that is not a list (a URL such as "mailto:x" or "javascript:..."): C0 controls and bytes
// outside ASCII encoded, and a space just before the query or fragment too.
std::string parse_opaque_path(std::string_view text, bool followed_by_more) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the very last space is escaped: "x" and two spaces before '?' give one plain space and
    // "%20".
    if (text[i] == ' ' && i + 1 == text.size() && followed_by_more)
      out += "%20";
    else
      append_encoded(out, text.substr(i, 1), EncodeSet::C0Control);
  }
  return out;
}

// "file:" URLs: an empty host, "localhost" read as empty, and the drive-letter quirks.
bool parse_file_rest(std::string_view rest, UrlParts& url) {
  url.host = "";
  if (rest.size() >= 2 && is_separator(rest[0], true) && is_separator(rest[1], true)) {
    rest.remove_prefix(2);
    const size_t end = std::min(rest.find_first_of("/\\"), rest.size());
    const std::string_view host_text = rest.substr(0, end);
    if (!is_drive_letter(host_text)) {
      if (!host_text.empty()) {
        url.host = parse_special_url_host(host_text);
        if (!url.host) return false;
        if (*url.host == "localhost") url.host = "";
      }
      rest.remove_prefix(end);
    }
  }
  if (!rest.empty() && is_separator(rest[0], true)) rest.remove_prefix(1);
  parse_path(rest, url);
  return true;
}

std::string serialise(const UrlParts& url) {
  std::string out = url.scheme + ":";
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) out += ":" + url.password;
      out += "@";
    }
    out += *url.host;
    if (url.port) out += ":" + std::to_string(*url.port);
  }
  if (url.opaque_path) {
    out += *url.opaque_path;
  } else {
    // Without this prefix a path that starts with an empty segment would begin with "//" and be
    // read back as a host: the segments "" and "x" are written "/.//x".
    if (!url.host && url.path.size() > 1 && url.path[0].empty()) out += "/.";
    for (const std::string& segment : url.path) out += "/" + segment;
  }
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

}  // namespace

std::optional<AbsoluteUrl> parse_absolute_url(std::string_view text) {
  const std::string input = strip_input(text);
  // A view into input, as are rest and its pieces, so input must live until parsing is done.
  std::string_view in = input;
  if (in.empty() || !std::isalpha(static_cast<unsigned char>(in[0]))) return std::nullopt;
  size_t colon = 1;
  while (colon < in.size() && (std::isalnum(static_cast<unsigned char>(in[colon])) ||
                               in[colon] == '+' || in[colon] == '-' || in[colon] == '.'))
    ++colon;
  if (colon == in.size() || in[colon] != ':') return std::nullopt;

  UrlParts url;
  for (char c : in.substr(0, colon))
    url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  url.special = is_special_scheme(url.scheme);
  std::string_view rest = in.substr(colon + 1);

  // The fragment and the query come off the end first; neither holds a path or a host.
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment.emplace();
    append_encoded(*url.fragment, rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  const bool opaque = !url.special && (rest.empty() || rest.front() != '/');
  if (question != std::string_view::npos) {
    url.query.emplace();
    append_encoded(*url.query, rest.substr(question + 1),
                   url.special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    rest = rest.substr(0, question);
  }

  if (url.scheme == "file") {
    if (!parse_file_rest(rest, url)) return std::nullopt;
  } else if (url.special) {
    // Any run of slashes and backslashes leads to the authority.
    while (!rest.empty() && is_separator(rest.front(), true)) rest.remove_prefix(1);
    // With no separator find_first_of returns npos, and the minimum makes the authority run to the
    // end of rest.
    const size_t end = std::min(rest.find_first_of("/\\"), rest.size());
    if (!parse_authority(rest.substr(0, end), url)) return std::nullopt;
    rest.remove_prefix(end);
    if (!rest.empty()) rest.remove_prefix(1);
    parse_path(rest, url);
  } else if (opaque) {
    url.opaque_path = parse_opaque_path(rest, url.query || url.fragment);
  } else if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t end = std::min(rest.find('/'), rest.size());
    if (!parse_authority(rest.substr(0, end), url)) return std::nullopt;
    rest.remove_prefix(end);
    if (!rest.empty()) {
      rest.remove_prefix(1);
      parse_path(rest, url);
    }
  } else {
    // rest is not empty here: the opaque test has already taken the cases that do not start with
    // '/'.
    rest.remove_prefix(1);
    parse_path(rest, url);
  }

  AbsoluteUrl out;
  out.href = serialise(url);
  // file has no default port and so gets no origin. The schemes that pass have been through
  // parse_authority, which succeeds only with a host set, so the dereference is valid.
  if (default_port_of(url.scheme)) {
    out.origin = url.scheme + "://" + *url.host;
    if (url.port) *out.origin += ":" + std::to_string(*url.port);
  }
  // The moves come last because href and origin are built from these same fields.
  out.scheme = std::move(url.scheme);
  out.username = std::move(url.username);
  out.password = std::move(url.password);
  out.host = std::move(url.host);
  out.port = url.port;
  return out;
}

}  // namespace orvane_desktop
