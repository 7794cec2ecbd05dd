/*
 * Turns the body of a server's answer into a checked ReleaseDescription and picks one package from
 * it. parse_release_description reports failure through its returned variant, and the first
 * problem found ends the work: NotJsonError when the text does not parse, InvalidReleaseError when
 * a field is missing or malformed. A successful result holds either the platforms map or the flat
 * package, never both, and choose_package relies on that to know where to look.
 */
#include "shell/core/update_release.h"

#include <curl/curl.h>

#include <memory>
#include <nlohmann/json.hpp>

namespace orvane_desktop::update {
namespace {

using nlohmann::json;

// Reads exactly n decimal digits and fails instead of reading past the end, so callers may use it
// before they have checked the length themselves.
bool digits(std::string_view s, size_t pos, size_t n, int& value) {
    if (pos + n > s.size()) return false;
    value = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

std::optional<PackageRef> package_from(const json& obj) {
    auto url = obj.find("url");
    auto sig = obj.find("signature");
    if (url == obj.end() || !url->is_string() || sig == obj.end() || !sig->is_string()) return std::nullopt;
    return PackageRef{url->get<std::string>(), sig->get<std::string>()};
}

}  // namespace

bool is_rfc3339(std::string_view s) {
    int year, month, day, hour, minute, second;
    // The size test must come before the fixed indexes that follow, which reach up to 18. Twenty
    // characters is the shortest form accepted, as in 2024-02-29T12:00:00Z.
    if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(s, 11, 2, hour) ||
        s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return false;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month range is tested first because it guards the table index. February has 29 in the
    // table, so the leap test rejects 2023-02-29 separately. Second 60 is let through for leap
    // seconds.
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 60)
        return false;
    size_t pos = 19;
    if (pos < s.size() && s[pos] == '.') {
        size_t start = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        // A fraction may have any length but needs a digit: "12:00:00.Z" fails here.
        if (pos == start) return false;
    }
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) return pos + 1 == s.size();
    int oh, om;
    // Without a Z, exactly six characters such as +05:30 must remain; a time with no offset at all
    // is rejected.
    return pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && digits(s, pos + 1, 2, oh) &&
           s[pos + 3] == ':' && digits(s, pos + 4, 2, om) && oh <= 23 && om <= 59;
}

bool is_absolute_url(std::string_view text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return false;
    std::string copy(text);
    // No default scheme is requested, so text without a scheme fails to parse, while the flag lets
    // schemes through that libcurl itself cannot transfer.
    return curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

ReleaseParseResult parse_release_description(std::string_view body) {
    json doc;
    try {
        // A repeated key keeps its last value.
        doc = json::parse(body);
    } catch (const json::exception& e) {
        return NotJsonError{e.what()};
    }
    if (!doc.is_object()) return InvalidReleaseError{"the release description is not a JSON object"};

    ReleaseDescription out;
    auto version = doc.find("version");
    auto name = doc.find("name");
    // Presence alone counts, so a null "name" beside a valid "version" is refused too.
    if (version != doc.end() && name != doc.end())
        return InvalidReleaseError{"the release description has both \"version\" and \"name\""};
    auto ver = version != doc.end() ? version : name;
    if (ver == doc.end() || !ver->is_string())
        return InvalidReleaseError{"the release description has no version"};
    auto parsed = parse_announced_version(ver->get<std::string>());
    if (!parsed) return InvalidReleaseError{"the announced version is not a semantic version"};
    out.version = std::move(*parsed);

    // An explicit null is treated like a missing key; the same holds for "pub_date" below.
    if (auto notes = doc.find("notes"); notes != doc.end() && !notes->is_null()) {
        if (!notes->is_string()) return InvalidReleaseError{"\"notes\" is not a string"};
        out.notes = notes->get<std::string>();
    }
    if (auto date = doc.find("pub_date"); date != doc.end() && !date->is_null()) {
        if (!date->is_string() || !is_rfc3339(date->get<std::string>()))
            return InvalidReleaseError{"\"pub_date\" is not an RFC 3339 time"};
        out.pub_date = date->get<std::string>();
    }
    if (auto platforms = doc.find("platforms"); platforms != doc.end()) {
        if (!platforms->is_object()) return InvalidReleaseError{"\"platforms\" is not an object"};
        std::map<std::string, PackageRef> map;
        // Every entry is checked, not just the one for this platform, so a single bad entry
        // rejects the whole description.
        for (const auto& [key, entry] : platforms->items()) {
            auto pkg = entry.is_object() ? package_from(entry) : std::nullopt;
            if (!pkg || !is_absolute_url(pkg->url))
                return InvalidReleaseError{"platform entry \"" + key + "\" needs a \"url\" and a \"signature\""};
            map.emplace(key, std::move(*pkg));
        }
        out.platforms = std::move(map);
    } else {
        auto pkg = package_from(doc);
        if (!pkg || !is_absolute_url(pkg->url))
            return InvalidReleaseError{"the release description needs a \"url\" and a \"signature\""};
        out.flat = std::move(*pkg);
    }
    return out;
}

std::optional<PackageRef> choose_package(const ReleaseDescription& release, std::string_view target,
                                         std::string_view arch, std::string_view installer_kind) {
    // With a map present, a missing key ends in nullopt; there is no flat package to fall back on.
    if (!release.platforms) return release.flat;
    const std::string base = std::string(target) + "-" + std::string(arch);
    if (!installer_kind.empty()) {
        // For "windows", "x86_64" and "nsis" this looks up "windows-x86_64-nsis"; if that is
        // absent, the lookup below tries "windows-x86_64".
        auto it = release.platforms->find(base + "-" + std::string(installer_kind));
        if (it != release.platforms->end()) return it->second;
    }
    auto it = release.platforms->find(base);
    if (it != release.platforms->end()) return it->second;
    return std::nullopt;
}

}  // namespace orvane_desktop::update
