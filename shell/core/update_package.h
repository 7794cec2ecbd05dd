#pragma once
// Turns verified package bytes into an installer file on disk: recognises the kind, writes an
// executable or MSI file as it is, and extracts a zip archive whole (refusing entries that could
// reach outside its folder) and picks its installer.

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/core/result.h"

namespace orvane_desktop::update {

enum class PackageKind { Zip, Nsis, Msi, Unknown };
enum class InstallerKind { Nsis, Msi };

PackageKind sniff_package(std::string_view bytes);

// Whether extracting an entry of this name stays inside the extraction folder on this platform:
// a relative "/"-separated name with no ".." part. Empty and "." parts are harmless and dropped;
// any other byte is an ordinary file-name byte here (a colon or a backslash included).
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
  bool from_archive = false;
};

inline constexpr const char* kInvalidBinaryFormat = "invalid updater binary format";
inline constexpr const char* kBinaryNotInArchive =
    "binary for the current target not found in the archive";

// temp_root empty means $TMPDIR, else /tmp. `max_extracted_bytes` bounds the sum of an archive's
// files. On failure nothing stays on disk. Operating-system failures give the system's text; when
// they concern an archive's entry (two entries of one name, a file where a folder must go), the
// text names the entry first, quoted and escaped as a JavaScript string literal is.
Result<PreparedInstaller> prepare_installer(std::string_view bytes, std::string_view app_name,
                                            std::string_view version, const std::string& temp_root,
                                            std::size_t max_extracted_bytes);

// After a failed launch: the installer file written for an executable or MSI package is deleted;
// the folder stays, and so does everything an archive put into it.
void remove_installer_file(const PreparedInstaller& installer);

// Removes the whole folder that prepare_installer made, links never followed.
void remove_prepared(const PreparedInstaller& installer);

}  // namespace orvane_desktop::update
