// Reading and rewriting the settings file: whole-file reads, and writes that replace the file in a
// single rename.
#include "studio/ux/settings_file.h"

#include <fcntl.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kinevo::studio {
namespace {

std::string ResolvePath(const std::string& ini_path) {
  return ini_path.empty() ? GetDefaultIniPath() : ini_path;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `text` to a new file beside `path`, then renames it over `path`. A symbolic link is
// followed, so the file it points to is replaced and the link stays.
void WriteWholeFile(const std::string& text, const std::string& path) {
  std::error_code ec;
  std::string target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    if (!ec) target = resolved.string();
  }
  std::string temp = target + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "Cannot write settings file " + path);
  }
  fchmod(fd, 0644);
  size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (!error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (!error && rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    unlink(temp.c_str());
    throw std::system_error(error, std::generic_category(), "Cannot write settings file " + path);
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
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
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
