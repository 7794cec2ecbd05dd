#include "shell/core/update_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace orvane_desktop::update {
namespace {

bool starts_with(std::string_view bytes, std::string_view magic) {
  return bytes.substr(0, magic.size()) == magic;
}

std::string os_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string temp_root_or_default(const std::string& temp_root) {
  if (!temp_root.empty()) return temp_root;
  const char* env = std::getenv("TMPDIR");
  return env && *env ? env : "/tmp";
}

Result<std::string> make_folder(const std::string& root, std::string_view app,
                                std::string_view version) {
  std::string pattern = root + "/" + installer_folder_prefix(app, version) + "XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data()))
    return Fail(os_error("could not create the update folder"));  // 0700, exclusive
  return std::string(buf.data());
}

// Writes a new file (never through an existing name or link), executable by the owner only.
class NewFile {
 public:
  explicit NewFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700)) {}
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool write(const char* data, size_t size) {
    while (size) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

Status write_file(const std::string& path, std::string_view bytes) {
  NewFile file(path);
  if (!file.ok()) return Fail(os_error("could not create the installer file"));
  if (!file.write(bytes.data(), bytes.size()) || !file.close())
    return Fail(os_error("could not write the installer file"));
  return {};
}

std::string extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

bool is_symlink_entry(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

struct ZipPick {
  zip_uint64_t index = 0;
  InstallerKind kind = InstallerKind::Nsis;
  std::string name;
};

// Every name is checked before anything is written; the installer is the first top-level entry,
// in archive order, whose extension is exactly "exe" or "msi".
Result<ZipPick> pick_installer(zip_t* za) {
  std::optional<ZipPick> pick;
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!raw) return Fail(zip_strerror(za));
    std::string_view name(raw);
    if (!is_safe_entry_name(name) || is_symlink_entry(za, static_cast<zip_uint64_t>(i)))
      return Fail("the update archive holds an unsafe entry: " + std::string(name));
    if (pick || name.find('/') != std::string_view::npos) continue;
    std::string ext = extension_of(name);
    if (ext == "exe" || ext == "msi")
      pick = ZipPick{static_cast<zip_uint64_t>(i),
                     ext == "exe" ? InstallerKind::Nsis : InstallerKind::Msi, std::string(name)};
  }
  if (!pick) return Fail(kBinaryNotInArchive);
  return std::move(*pick);
}

Status extract_entry(zip_t* za, zip_uint64_t index, const std::string& path, size_t max_bytes) {
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(za, index, 0),
                                                           zip_fclose);
  if (!entry) return Fail(zip_strerror(za));
  NewFile file(path);
  if (!file.ok()) return Fail(os_error("could not create the installer file"));
  std::vector<char> buf(1 << 16);
  size_t total = 0;
  while (true) {
    zip_int64_t n = zip_fread(entry.get(), buf.data(), buf.size());
    if (n < 0) return Fail(zip_file_strerror(entry.get()));
    if (n == 0) break;
    total += static_cast<size_t>(n);
    if (total > max_bytes)
      return Fail("the installer in the update archive is larger than " +
                  std::to_string(max_bytes) + " bytes");
    if (!file.write(buf.data(), static_cast<size_t>(n)))
      return Fail(os_error("could not write the installer file"));
  }
  if (!file.close()) return Fail(os_error("could not write the installer file"));
  return {};
}

void remove_folder(const std::string& folder, const std::string& file) {
  if (!file.empty()) ::unlink(file.c_str());
  ::rmdir(folder.c_str());
}

Result<PreparedInstaller> prepare_from_zip(std::string_view bytes, const std::string& root,
                                           std::string_view app, std::string_view version,
                                           size_t max_bytes) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  zip_t* raw = src ? zip_open_from_source(src, ZIP_RDONLY, &zerr) : nullptr;
  if (!raw) {
    std::string error = zip_error_strerror(&zerr);
    if (src) zip_source_free(src);
    zip_error_fini(&zerr);
    return Fail(error);
  }
  zip_error_fini(&zerr);
  std::unique_ptr<zip_t, decltype(&zip_discard)> za(raw, zip_discard);

  Result<ZipPick> pick = pick_installer(za.get());
  if (!pick.ok()) return Fail(pick.error());
  Result<std::string> folder = make_folder(root, app, version);
  if (!folder.ok()) return Fail(folder.error());
  std::string path = folder.value() + "/" + pick.value().name;
  if (Status extracted = extract_entry(za.get(), pick.value().index, path, max_bytes);
      !extracted.ok()) {
    remove_folder(folder.value(), path);
    return Fail(extracted.error());
  }
  return PreparedInstaller{pick.value().kind, folder.value(), path};
}

}  // namespace

PackageKind sniff_package(std::string_view b) {
  if (b.size() >= 4 && b[0] == 'P' && b[1] == 'K' &&
      ((b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8)))
    return PackageKind::Zip;
  if (starts_with(b, std::string_view("PK00PK\x03\x04", 8))) return PackageKind::Zip;
  if (starts_with(b, "MZ")) return PackageKind::Nsis;
  if (starts_with(b, std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
    return PackageKind::Msi;
  return PackageKind::Unknown;
}

bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string_view part = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "." || part == "..") return false;
    if (part.empty() && slash != std::string_view::npos) return false;  // "a//b"
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::string installer_folder_prefix(std::string_view app_name, std::string_view version) {
  return std::string(app_name) + "-" + std::string(version) + "-updater-";
}

std::string installer_file_name(std::string_view app_name, std::string_view version,
                                InstallerKind kind) {
  return std::string(app_name) + "-" + std::string(version) + "-installer" +
         (kind == InstallerKind::Msi ? ".msi" : ".exe");
}

Result<PreparedInstaller> prepare_installer(std::string_view bytes, std::string_view app_name,
                                            std::string_view version, const std::string& temp_root,
                                            std::size_t max_extracted_bytes) {
  const std::string root = temp_root_or_default(temp_root);
  PackageKind kind = sniff_package(bytes);
  if (kind == PackageKind::Unknown) return Fail(kInvalidBinaryFormat);
  if (kind == PackageKind::Zip)
    return prepare_from_zip(bytes, root, app_name, version, max_extracted_bytes);

  InstallerKind installer = kind == PackageKind::Msi ? InstallerKind::Msi : InstallerKind::Nsis;
  Result<std::string> folder = make_folder(root, app_name, version);
  if (!folder.ok()) return Fail(folder.error());
  std::string path = folder.value() + "/" + installer_file_name(app_name, version, installer);
  if (Status written = write_file(path, bytes); !written.ok()) {
    remove_folder(folder.value(), path);
    return Fail(written.error());
  }
  return PreparedInstaller{installer, folder.value(), path};
}

void remove_prepared(const PreparedInstaller& installer) {
  remove_folder(installer.folder, installer.path);
}

}  // namespace orvane_desktop::update
