#pragma once
// Turns verified package bytes into an installer file on disk: recognises the kind, and for a zip
// archive picks the installer entry and writes only that one, refusing unsafe entry names.

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/core/result.h"

namespace orvane_desktop::update {

enum class PackageKind { Zip, Nsis, Msi, Unknown };
enum class InstallerKind { Nsis, Msi };

PackageKind sniff_package(std::string_view bytes);

// Relative, "/"-separated, no "." or ".." parts, no backslash, colon or control characters.
bool is_safe_entry_name(std::string_view name);

// "<app>-<version>-updater-" (mkdtemp adds six characters) and
// "<app>-<version>-installer.exe|.msi".
std::string installer_folder_prefix(std::string_view app_name, std::string_view version);
std::string installer_file_name(std::string_view app_name, std::string_view version,
                                InstallerKind kind);

struct PreparedInstaller {
  InstallerKind kind;
  std::string folder;  // made for this install only
  std::string path;    // the installer file inside it
};

inline constexpr const char* kInvalidBinaryFormat = "invalid updater binary format";
inline constexpr const char* kBinaryNotInArchive =
    "binary for the current target not found in the archive";

// temp_root empty means $TMPDIR, else /tmp. On failure nothing stays on disk.
Result<PreparedInstaller> prepare_installer(std::string_view bytes, std::string_view app_name,
                                            std::string_view version, const std::string& temp_root,
                                            std::size_t max_extracted_bytes);

// Removes what prepare_installer made (after a failed launch).
void remove_prepared(const PreparedInstaller& installer);

}  // namespace orvane_desktop::update
