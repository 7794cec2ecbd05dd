#pragma once
// The release description the update server returns: parsing, validation and the choice of the
// package for this platform.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "shell/core/update_record.h"
#include "shell/core/update_semver.h"

namespace orvane_desktop::update {

struct PackageRef {
    std::string url;
    std::string signature;
};

struct ReleaseDescription {
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<std::map<std::string, PackageRef>> platforms;  // map form
    std::optional<PackageRef> flat;                              // flat form (no "platforms")
};

// Thrown for a body that is no JSON at all (the check stops there).
struct NotJsonError {
    std::string message;
};
// A JSON value that is not a valid release description.
struct InvalidReleaseError {
    std::string message;
};

using ReleaseParseResult = std::variant<ReleaseDescription, NotJsonError, InvalidReleaseError>;

ReleaseParseResult parse_release_description(std::string_view body);

bool is_rfc3339(std::string_view text);
bool is_absolute_url(std::string_view text);

// Platform keys to try, in order: "<target>-<arch>-<kind>" when the program carries an installer
// kind, then "<target>-<arch>". The match is exact.
std::optional<PackageRef> choose_package(const ReleaseDescription& release, std::string_view target,
                                         std::string_view arch, std::string_view installer_kind);

}  // namespace orvane_desktop::update
