/*
 * Parses, prints and orders semantic versions. parse_semver cuts the text into build, pre-release
 * and core from the right, and the identifier lists stay strings so that numbers of any length
 * survive. compare_versions goes through the same parts from most to least significant, with build
 * metadata as a final tie-breaker, so it returns 0 exactly when same_version is true.
 */
#include "shell/core/update_semver.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace orvane_desktop::update {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ident_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<unsigned long long> parse_number(std::string_view s) {
    // Twenty digits is the longest a 64-bit value can have (18446744073709551615); larger numbers
    // of that length are caught by ERANGE below.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 20) return std::nullopt;
    std::string copy(s);
    // strtoull sets errno only on failure, so a value left by an earlier call would look like an
    // overflow.
    errno = 0;
    unsigned long long v = std::strtoull(copy.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return v;
}

// Splits dot-separated identifiers; numeric pre-release identifiers must not have leading zeros.
std::optional<std::vector<std::string>> parse_idents(std::string_view s, bool numeric_no_leading_zero) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty identifier is refused wherever it stands, so "1.0.0-", "1.0.0-a..b" and
        // "1.0.0+" all fail to parse.
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return std::nullopt;
        if (numeric_no_leading_zero && is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& ids) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += '.';
        out += ids[i];
    }
    return out;
}

// Numeric identifiers of any length by value. Build metadata may carry leading zeros: equal values
// then rank by length, so the order stays total.
int compare_numeric(std::string_view a, std::string_view b) {
    const std::string_view full_a = a, full_b = b;
    while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
    while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
    // With leading zeros gone, more digits means a larger number, and equal lengths compare
    // correctly as text. Thus 10 ranks above 9 without any conversion that could overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    if (int c = a.compare(b)) return c < 0 ? -1 : 1;
    // "007" and "7" have the same value, but the longer spelling ranks higher.
    if (full_a.size() != full_b.size()) return full_a.size() < full_b.size() ? -1 : 1;
    return 0;
}

// SemVer 2.0.0 identifier order: numeric ones numerically and below alphanumeric ones; a shorter
// list that is a prefix of a longer one ranks lower.
int compare_idents(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool an = is_digits(a[i]), bn = is_digits(b[i]);
        if (an && bn) {
            if (int c = compare_numeric(a[i], b[i])) return c;
        } else if (an != bn) {
            // Exactly one side is numeric here, and it ranks lower: 1.0.0-1 comes before
            // 1.0.0-alpha.
            return an ? -1 : 1;
        } else {
            int c = a[i].compare(b[i]);
            if (c) return c < 0 ? -1 : 1;
        }
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::string SemVer::to_string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    if (!pre.empty()) out += "-" + join(pre);
    if (!build.empty()) out += "+" + join(build);
    return out;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    // The build part must be split off first because it may contain hyphens: in "1.0.0+a-b" the
    // hyphen does not start a pre-release.
    size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = parse_idents(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::move(*build);
        core = text.substr(0, plus);
    }
    // The first hyphen is the separator; later ones belong to the identifiers, so "1.0.0-x-y" has
    // the single pre-release identifier "x-y".
    size_t dash = core.find('-');
    if (dash != std::string_view::npos) {
        auto pre = parse_idents(core.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre = std::move(*pre);
        core = core.substr(0, dash);
    }
    unsigned long long* parts[3] = {&v.major, &v.minor, &v.patch};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        size_t dot = core.find('.', start);
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = parse_number(core.substr(start, i < 2 ? dot - start : std::string_view::npos));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        // After the third number dot is npos and this wraps to 0, but the loop ends before start
        // is read again.
        start = dot + 1;
    }
    return v;
}

// Strips every leading lowercase "v", so "vv1.2.3" parses while "V1.2.3" does not.
std::optional<SemVer> parse_announced_version(std::string_view text) {
    while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    return parse_semver(text);
}

int compare_versions(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A version without pre-release ranks above one with it.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    // Two empty lists compare equal, so versions without a pre-release fall through to the build
    // metadata.
    if (int c = compare_idents(a.pre, b.pre)) return c;
    // Build metadata breaks the last tie; none ranks below some.
    if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
    return compare_idents(a.build, b.build);
}

// Compares identifiers as exact text, build metadata included: 1.0.0+1 and 1.0.0+01 are different
// versions.
bool same_version(const SemVer& a, const SemVer& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre &&
           a.build == b.build;
}

}  // namespace orvane_desktop::update
