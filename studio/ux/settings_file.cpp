// Reading and rewriting the settings file: whole-file reads of regular files up to a limit, and
// writes that replace the file in a single rename.
#include "studio/ux/settings_file.h"

#include <fcntl.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "studio/ux/imgui_settings_text.h"

namespace kinevo::studio {
namespace {

std::string ResolvePath(const std::string& ini_path) {
  return ini_path.empty() ? GetDefaultIniPath() : ini_path;
}

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; returns the error number of a failed close, else 0.
  int Close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

[[noreturn]] void NotRegular(const std::string& path) {
  throw SettingsFileRefused("Settings file " + path + " is not a regular file");
}

[[noreturn]] void TooLarge(const std::string& path) {
  throw SettingsFileRefused("Settings file " + path + " is larger than " +
                            std::to_string(kMaxSettingsFileBytes) + " bytes");
}

// The whole text of a regular file; empty when it cannot be opened or read (a directory among
// them). A FIFO or a device is refused before anything is read, so the read never blocks, and so
// is a file larger than the limit.
std::string ReadWholeFile(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return {};
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  if (!S_ISREG(st.st_mode)) NotRegular(path);
  if (static_cast<uint64_t>(st.st_size) > kMaxSettingsFileBytes) TooLarge(path);

  // The file may grow while it is read: never past the limit.
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t used = 0;
  while (true) {
    if (used == text.size()) {
      if (text.size() > kMaxSettingsFileBytes) TooLarge(path);
      text.resize(std::min<size_t>(text.size() + 4096, kMaxSettingsFileBytes + 1));
    }
    const ssize_t n = read(fd.get(), text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  text.resize(used);
  return text;
}

// Writes all of `text` at the file's current offset; 0, or the error number.
int WriteAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    written += static_cast<size_t>(n);
  }
  return 0;
}

[[noreturn]] void WriteFailed(int error, const std::string& path) {
  throw std::system_error(error, std::generic_category(), "Cannot write settings file " + path);
}

// Overwrites the existing file `target` with `text`, for a folder that refuses new files.
void WriteInPlace(const std::string& text, const std::string& target, const std::string& path) {
  FileDescriptor fd(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) WriteFailed(errno, path);
  int error = WriteAll(fd.get(), text);
  if (!error && ftruncate(fd.get(), static_cast<off_t>(text.size())) != 0) error = errno;
  if (!error && fsync(fd.get()) != 0) error = errno;
  const int close_error = fd.Close();
  if (!error) error = close_error;
  if (error) WriteFailed(error, path);
}

// Writes `text` to a new file beside `path`, then renames it over `path`, so that a failed write
// leaves the old file whole. A symbolic link is followed, so the file it points to is replaced
// and the link stays. The file keeps its mode (a new one gets 0644). When the folder refuses the
// new file, an existing file is overwritten in place.
void WriteWholeFile(const std::string& text, const std::string& path) {
  std::error_code ec;
  std::string target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target = resolved.string();
  }
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  // A FIFO or a device is never replaced; a directory fails the rename below.
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) NotRegular(path);
  const mode_t mode = exists && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644;

  std::string temp = target + ".XXXXXX";
  FileDescriptor fd(mkstemp(temp.data()));
  if (fd.get() < 0) {
    const int error = errno;
    if (exists && S_ISREG(st.st_mode) && (error == EACCES || error == EPERM || error == EROFS)) {
      WriteInPlace(text, target, path);
      return;
    }
    WriteFailed(error, path);
  }
  int error = fchmod(fd.get(), mode) != 0 ? errno : 0;
  if (!error) error = WriteAll(fd.get(), text);
  if (!error && fsync(fd.get()) != 0) error = errno;
  const int close_error = fd.Close();
  if (!error) error = close_error;
  if (!error && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    unlink(temp.c_str());
    WriteFailed(error, path);
  }
}

}  // namespace

std::string GetDefaultIniPath() {
  const char* home = std::getenv("HOME");
  if (!home) home = std::getenv("USERPROFILE");
  if (!home) home = ".";
  return std::string(home) + "/.kinevo.ini";
}

GuiTheme LoadTheme(const std::string& ini_path, GuiTheme def_theme) {
  return ThemeFromSettingsText(ReadWholeFile(ResolvePath(ini_path)), def_theme);
}

GuiTheme LoadSettings(const std::string& ini_path, GuiTheme def_theme) {
  const std::string text = ReadWholeFile(ResolvePath(ini_path));
  GuiTheme theme = ThemeFromSettingsText(text, def_theme);
  if (!text.empty() && ImGui::GetCurrentContext()) {
    // Dear ImGui's handlers trust what they scan: they get only what they can hold. The load runs
    // even when nothing is left: a file without dock layouts drops those read before.
    const std::string imgui_text = ImGuiSettingsText(text);
    ImGui::LoadIniSettingsFromMemory(imgui_text.c_str(), imgui_text.size());
  }
  return theme;
}

void SaveSettings(GuiTheme theme, const std::string& ini_path) {
  const std::string path = ResolvePath(ini_path);
  const std::string old_text = ReadWholeFile(path);

  std::string imgui_text;
  if (ImGui::GetCurrentContext()) {
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    if (text) imgui_text.assign(text, size);
  }
  WriteWholeFile(ComposeSettingsText(old_text, imgui_text, theme), path);
}

void ResetConfig(const std::string& ini_path) {
  WriteWholeFile("\n\n", ResolvePath(ini_path));
}

}  // namespace kinevo::studio
