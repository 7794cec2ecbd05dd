#pragma once
// The record of an available update: what a check found and what an install downloads.

#include <optional>
#include <string>

namespace orvane_desktop::update {

struct UpdateRecord {
    std::string version;                  // canonical semantic-version text, never a leading "v"
    std::optional<std::string> notes;     // release notes, when the description has them
    std::optional<std::string> pub_date;  // RFC 3339 text, when given
    std::string download_url;
    std::string signature;                // Base64 of the minisign signature file
    std::string current_version;          // the running version the check compared against
};

}  // namespace orvane_desktop::update
