// The package bytes of an update as the installer step turns them into a file, with the updater's
// own size bound: zip archives (entry names, links, sizes), and the installer kinds written as
// they are. A prepared installer is a top-level file inside a folder of its own under the
// temporary root; an archive is extracted there whole, as plain files and folders only (never a
// link); and nothing stays on disk once it is removed or when preparing fails.
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/core/update_config.h"
#include "shell/core/update_package.h"

namespace {

using namespace orvane_desktop::update;

const std::string& TempRoot() {
  static const std::string root = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-fuzz-archive-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  static const int removed_at_exit = std::atexit([] { rmdir(TempRoot().c_str()); });
  (void)removed_at_exit;
  return root;
}

bool Empty(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) std::abort();
  bool empty = true;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") empty = false;
  }
  closedir(dir);
  return empty;
}

int NoLinks(const char*, const struct stat* st, int type, struct FTW*) {
  if (type != FTW_F && type != FTW_D) std::abort();
  if (!S_ISREG(st->st_mode) && !S_ISDIR(st->st_mode)) std::abort();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  is_safe_entry_name(bytes);
  const UpdaterConfig config;
  const std::string& root = TempRoot();
  const orvane_desktop::Result<PreparedInstaller> result = prepare_installer(
      bytes, "Orvane Desktop", "1.0.0", root, config.download_limits.max_body_bytes * 4);
  if (result.ok()) {
    const PreparedInstaller& installer = result.value();
    if (installer.folder.rfind(root + "/", 0) != 0) std::abort();
    if (installer.path.rfind(installer.folder + "/", 0) != 0) std::abort();
    if (installer.path.find('/', installer.folder.size() + 1) != std::string::npos) std::abort();
    struct stat st;
    if (lstat(installer.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) std::abort();
    if (sniff_package(bytes) != PackageKind::Zip && st.st_size != off_t(size)) std::abort();
    if (installer.from_archive != (sniff_package(bytes) == PackageKind::Zip)) std::abort();
    if (nftw(installer.folder.c_str(), NoLinks, 16, FTW_PHYS) != 0) std::abort();
    remove_prepared(installer);
  } else if (result.error().empty()) {
    std::abort();
  }
  if (!Empty(root)) std::abort();
  return 0;
}
