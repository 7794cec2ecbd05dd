#pragma once
// Semantic versions as the updater reads them: major.minor.patch, an optional "-" pre-release and
// an optional "+" build metadata, with the strict identifier alphabet [0-9A-Za-z-].

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane_desktop::update {

struct SemVer {
    unsigned long long major = 0;
    unsigned long long minor = 0;
    unsigned long long patch = 0;
    std::vector<std::string> pre;    // dot-separated identifiers, empty when there is none
    std::vector<std::string> build;  // dot-separated identifiers, empty when there is none

    // Canonical text: never a leading "v", and only [0-9A-Za-z.+-].
    std::string to_string() const;
};

// Strict parse of the whole text; nullopt on anything else (no leading "v" accepted here).
std::optional<SemVer> parse_semver(std::string_view text);

// Removes every leading "v" before parsing, as the release description allows.
std::optional<SemVer> parse_announced_version(std::string_view text);

// Ranking used to decide whether an announced version is newer: precedence first (numbers, then
// pre-release), then build metadata as the last tie-break, where no metadata ranks lowest.
int compare_versions(const SemVer& a, const SemVer& b);

// Equality of every part, build metadata included.
bool same_version(const SemVer& a, const SemVer& b);

}  // namespace orvane_desktop::update
