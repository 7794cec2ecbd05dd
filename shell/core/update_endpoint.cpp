/*
 * Builds the update check's URL by putting values into a template; the version alone is
 * percent-encoded, the other values go in as given.
 */
#include "shell/core/update_endpoint.h"

namespace orvane_desktop::update {
namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a value that contains its own placeholder is
    // not expanded again and the loop ends.
    for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
        s.replace(pos, from.size(), to);
}

}  // namespace

std::string percent_encode_version(std::string_view version) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : version) {
        // 1.0.0+5 becomes 1.0.0%2B5, because many servers read a bare plus in a query as a space.
        if (c < 0x20 || c == 0x7F || c == '+' || c >= 0x80) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string expand_endpoint(std::string_view url_template, std::string_view current_version,
                            std::string_view target, std::string_view arch,
                            std::string_view bundle_type) {
    const std::string version = percent_encode_version(current_version);
    const std::pair<std::string_view, std::string_view> vars[] = {
        {"current_version", version}, {"target", target}, {"arch", arch}, {"bundle_type", bundle_type}};
    std::string url(url_template);
    for (const auto& [name, value] : vars)
        replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
    for (const auto& [name, value] : vars)
        replace_all(url, "{{" + std::string(name) + "}}", value);
    return url;
}

}  // namespace orvane_desktop::update
