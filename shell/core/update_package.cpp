/*
 * Turns the bytes of a downloaded package into an installer file in a fresh private folder.
 * prepare_installer recognises the format from the leading bytes: a bare installer is written out
 * as one file, while a zip is planned, checked and then unpacked whole. Planning reads all entry
 * names before the folder exists, so a refused archive leaves nothing on disk, and a failure after
 * that removes the folder again. On success the folder belongs to the caller, who clears up with
 * remove_installer_file or remove_prepared.
 */
#include "shell/core/update_package.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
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

// The operating system's text for the last failure, as it gives it.
std::string os_error() {
  return std::strerror(errno);
}

std::string temp_root_or_default(const std::string& temp_root) {
  if (!temp_root.empty()) return temp_root;
  const char* env = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return env && *env ? env : "/tmp";
}

Result<std::string> make_folder(const std::string& root, std::string_view app,
                                std::string_view version) {
  std::string pattern = root + "/" + installer_folder_prefix(app, version) + "XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable, null-terminated copy
  // of the pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return Fail(os_error());  // 0700, exclusive
  return std::string(buf.data());
}

// Called by nftw for each entry. Returning 0 even when a removal failed keeps the walk going, so
// as much as possible is removed.
int remove_tree_entry(const char* path, const struct stat*, int type, struct FTW*) {
  // FTW_DEPTH reports a folder after its contents, as FTW_DP, so it is empty by the time rmdir
  // runs.
  if (type == FTW_DP)
    ::rmdir(path);
  else
    ::unlink(path);
  return 0;
}

// Depth first, never through a link: what a failed or dropped install made goes whole.
void remove_tree(const std::string& folder) {
  ::nftw(folder.c_str(), remove_tree_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Writes a new file (never through an existing name or link), executable by the owner only.
class NewFile {
 public:
  // O_EXCL makes a second file of the same name fail, which is how two archive entries with one
  // path are noticed.
  explicit NewFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700)) {}
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool write(const char* data, size_t size) {
    // write may take only part of the data, so the loop moves on by what was accepted; a call
    // interrupted by a signal is repeated.
    while (size) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  // Closing explicitly reports errors that show up only at close, and Linux will not execute a
  // file that is still open for writing. Call it at most once, after ok().
  bool close() {
    int fd = fd_;
    // Cleared before the close, so the destructor cannot close the same number again after it may
    // have been given to another file.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

Status write_file(const std::string& path, std::string_view bytes) {
  NewFile file(path);
  if (!file.ok()) return Fail(os_error());
  if (!file.write(bytes.data(), bytes.size()) || !file.close()) return Fail(os_error());
  return {};
}

// "setup.tar.gz" gives "gz"; "setup" and ".exe" give an empty text, as a leading dot starts a
// hidden name and not an extension. Letter case is kept.
std::string extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

// The parts of an entry's path below the extraction folder, or nullopt for a name that could
// reach outside it.
std::optional<std::vector<std::string>> entry_parts(std::string_view name) {
  // "a/./b//c.exe" gives a, b and c.exe, while "./" gives an empty list, which is not the same as
  // nullopt.
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  while (true) {
    const size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    // Refused wherever it stands, even in "a/../b", which would stay inside; this spares any
    // reasoning about depth.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    name.remove_prefix(slash + 1);
  }
  return parts;
}

bool is_symlink_entry(zip_t* za, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
  // Archives made on Unix keep the file mode in the upper 16 bits: 0xA1FF0000 shifts to 0xA1FF,
  // whose type bits 0xA000 mean a link.
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

struct ZipEntry {
  // Position in the archive, needed to open the entry; it can differ from the position in
  // ZipPlan::entries.
  zip_uint64_t index = 0;
  std::string name;  // as the archive gives it
  // The checked path components, at least one for each entry in a plan. Paths on disk are built
  // from these and not from name.
  std::vector<std::string> parts;
  bool directory = false;
};

// An entry's name in an error text: in double quotes, with quotes, backslashes, control
// characters (C0, DEL, C1) and the Unicode line and paragraph separators escaped, so that a name
// from the archive can neither pass for other text of the message nor break its line.
std::string quoted_entry_name(std::string_view name) {
  std::string out = "\"";
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Past the end these are 0, which matches none of the sequences below, so a name cut off
    // inside a character is never read beyond its end.
    const unsigned char next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
    const unsigned char third = i + 2 < name.size() ? static_cast<unsigned char>(name[i + 2]) : 0;
    // Large enough for a backslash, u, four hex digits and the closing null, seven bytes in all.
    char code[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(code, sizeof code, "\\u%04x", c);
      out += code;
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080 to U+009F
      std::snprintf(code, sizeof code, "\\u%04x", next);
      out += code;
      i += 1;
    } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
      out += third == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// The result of the checking pass. It exists only when all names passed and an installer was
// found, so extraction need not check either again.
struct ZipPlan {
  std::vector<ZipEntry> entries;  // archive order
  size_t installer = 0;           // index into entries
  InstallerKind kind = InstallerKind::Nsis;
};

// Every name is checked before anything is written; the installer is the first top-level file,
// in archive order, whose extension is exactly "exe" or "msi".
Result<ZipPlan> plan_extraction(zip_t* za) {
  ZipPlan plan;
  // Kept optional so that "none yet" differs from position 0.
  std::optional<size_t> installer;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const zip_uint64_t index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
    if (!raw)
      return Fail("cannot read the name of the update archive's entry " + std::to_string(i + 1) +
                  ": " + zip_strerror(za));
    const std::string_view name(raw);
    auto parts = entry_parts(name);
    if (!parts || is_symlink_entry(za, index))
      return Fail("the update archive holds an unsafe entry: " + quoted_entry_name(name));
    if (parts->empty()) continue;  // names the folder itself
    // An empty name was refused above, so back() is valid. A trailing slash is how zip marks a
    // folder.
    ZipEntry entry{index, std::string(name), std::move(*parts), name.back() == '/'};
    // "./setup.exe" counts as top-level because it has one part; "bin/setup.exe" has two and is
    // only unpacked.
    if (!installer && !entry.directory && entry.parts.size() == 1) {
      const std::string ext = extension_of(entry.parts[0]);
      if (ext == "exe" || ext == "msi") {
        // The size before the push is this entry's position in the plan. With "./" and "setup.exe"
        // in the archive, the skipped folder makes it 0 although the archive index is 1.
        installer = plan.entries.size();
        plan.kind = ext == "exe" ? InstallerKind::Nsis : InstallerKind::Msi;
      }
    }
    plan.entries.push_back(std::move(entry));
  }
  if (!installer) return Fail(kBinaryNotInArchive);
  plan.installer = *installer;
  return plan;
}

// A folder below the extraction folder, made when it is not there yet. Only this extraction
// writes into the fresh 0700 folder, and it makes no links, so no part can be a link.
Status ensure_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  // Saved at once, because the lstat below may overwrite errno.
  const int err = errno;
  struct stat st;
  if (err == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  // Something other than a folder already has the name, so the text says that instead of "File
  // exists".
  errno = err == EEXIST ? ENOTDIR : err;
  return Fail(os_error());
}

// The failure of an entry that cannot be written (two entries of one name, a file where a folder
// must go, a failure of the system or of the archive reader), naming the entry.
Status entry_failed(const ZipEntry& entry, const std::string& why) {
  return Fail("cannot extract the update archive's entry " + quoted_entry_name(entry.name) + ": " +
              why);
}

// Unpacks one entry in chunks of up to 64 KiB. budget is what the whole archive may still unpack
// to and is shared by all entries, while max_bytes serves only the error text.
Status extract_file(zip_t* za, const ZipEntry& entry, const std::string& path, size_t& budget,
                    size_t max_bytes) {
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file_in(zip_fopen_index(za, entry.index, 0),
                                                             zip_fclose);
  if (!file_in) return entry_failed(entry, zip_strerror(za));
  NewFile file(path);
  if (!file.ok()) return entry_failed(entry, os_error());
  std::vector<char> buf(1 << 16);
  while (true) {
    const zip_int64_t n = zip_fread(file_in.get(), buf.data(), buf.size());
    if (n < 0) return entry_failed(entry, zip_file_strerror(file_in.get()));
    if (n == 0) break;
    // Tested before the write and the subtraction, so the unsigned budget cannot wrap. With 100000
    // left, a chunk of 65536 leaves 34464 and a second full chunk fails.
    if (static_cast<size_t>(n) > budget)
      return Fail("the update archive unpacks to more than " + std::to_string(max_bytes) +
                  " bytes");
    budget -= static_cast<size_t>(n);
    if (!file.write(buf.data(), static_cast<size_t>(n))) return entry_failed(entry, os_error());
  }
  if (!file.close()) return entry_failed(entry, os_error());
  return {};
}

Status extract_all(zip_t* za, const ZipPlan& plan, const std::string& folder, size_t max_bytes) {
  size_t budget = max_bytes;
  for (const ZipEntry& entry : plan.entries) {
    std::string path = folder;
    // Makes the parent folders even when the archive does not list them: for a/b/c.exe it makes a,
    // then a/b.
    for (size_t i = 0; i + 1 < entry.parts.size(); ++i) {
      path += "/" + entry.parts[i];
      if (Status made = ensure_folder(path); !made.ok()) return entry_failed(entry, made.error());
    }
    path += "/" + entry.parts.back();
    if (entry.directory) {
      if (Status made = ensure_folder(path); !made.ok()) return entry_failed(entry, made.error());
    } else if (Status written = extract_file(za, entry, path, budget, max_bytes); !written.ok()) {
      return written;
    }
  }
  return {};
}

// Opens the archive straight from memory, plans, and only then touches the disk.
Result<PreparedInstaller> prepare_from_zip(std::string_view bytes, const std::string& root,
                                           std::string_view app, std::string_view version,
                                           size_t max_bytes) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  // The 0 leaves the buffer with the caller: libzip reads from bytes without owning it, so bytes
  // must stay valid until the archive is closed.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  zip_t* raw = src ? zip_open_from_source(src, ZIP_RDONLY, &zerr) : nullptr;
  if (!raw) {
    std::string error = zip_error_strerror(&zerr);
    // The archive takes over the source only when opening succeeds; after a failure it must be
    // freed here.
    if (src) zip_source_free(src);
    zip_error_fini(&zerr);
    return Fail(error);
  }
  zip_error_fini(&zerr);
  // zip_discard closes without writing anything back and also releases the source.
  std::unique_ptr<zip_t, decltype(&zip_discard)> za(raw, zip_discard);

  Result<ZipPlan> plan = plan_extraction(za.get());
  if (!plan.ok()) return Fail(plan.error());
  Result<std::string> folder = make_folder(root, app, version);
  if (!folder.ok()) return Fail(folder.error());
  if (Status extracted = extract_all(za.get(), plan.value(), folder.value(), max_bytes);
      !extracted.ok()) {
    remove_tree(folder.value());
    return Fail(extracted.error());
  }
  const ZipEntry& installer = plan.value().entries[plan.value().installer];
  // The installer is a top-level entry, so its single part is its whole path below the folder.
  return PreparedInstaller{plan.value().kind, folder.value(),
                           folder.value() + "/" + installer.parts[0], true};
}

}  // namespace

// Decides by content alone, whatever the URL or file name says. Data too short for a mark is
// Unknown, and anything that starts with "MZ" is taken for an NSIS installer.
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
  return entry_parts(name).has_value();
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
  // Refused before a folder is made, so there is nothing to clean up.
  if (kind == PackageKind::Unknown) return Fail(kInvalidBinaryFormat);
  if (kind == PackageKind::Zip)
    return prepare_from_zip(bytes, root, app_name, version, max_extracted_bytes);

  // Unknown and Zip have returned by now, leaving Msi and Nsis.
  InstallerKind installer = kind == PackageKind::Msi ? InstallerKind::Msi : InstallerKind::Nsis;
  Result<std::string> folder = make_folder(root, app_name, version);
  if (!folder.ok()) return Fail(folder.error());
  std::string path = folder.value() + "/" + installer_file_name(app_name, version, installer);
  if (Status written = write_file(path, bytes); !written.ok()) {
    remove_tree(folder.value());
    return Fail(written.error());
  }
  return PreparedInstaller{installer, folder.value(), path, false};
}

void remove_installer_file(const PreparedInstaller& installer) {
  // An installer from an archive stays beside the files unpacked with it. In both cases the folder
  // remains; remove_prepared is what deletes it.
  if (!installer.from_archive) ::unlink(installer.path.c_str());
}

void remove_prepared(const PreparedInstaller& installer) {
  remove_tree(installer.folder);
}

}  // namespace orvane_desktop::update
