// The Studio's settings file (~/.kinevo.ini): Dear ImGui's own sections plus the Studio's
// "[Studio]..." sections, of which the Studio reads and writes the theme of "[Studio][UX]".
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "studio/ux/gui_theme.h"
#include "studio/ux/settings_text.h"

namespace kinevo::studio {

// Largest settings file that is read.
inline constexpr size_t kMaxSettingsFileBytes = size_t{16} << 20;

// The settings file is a FIFO, a device or another file that is neither regular nor a directory,
// or is larger than kMaxSettingsFileBytes; what() names the path and the reason.
class SettingsFileRefused : public std::invalid_argument {
 public:
  explicit SettingsFileRefused(const std::string& what) : std::invalid_argument(what) {}
};

// $HOME, else $USERPROFILE, else ".", followed by "/.kinevo.ini".
std::string GetDefaultIniPath();

// The theme stored in the file at `ini_path` (empty: the default path), or `def_theme` when the
// file, the section or the key is missing; a file that cannot be read counts as missing. Only
// regular files up to kMaxSettingsFileBytes are read: others throw SettingsFileRefused. A value
// with no leading digits throws std::invalid_argument("invalid stoi argument"); one outside 32 bits
// throws std::out_of_range("stoi argument out of range"). The value is not range-checked.
GuiTheme LoadTheme(const std::string& ini_path, GuiTheme def_theme);

// As LoadTheme; in addition hands Dear ImGui's sections of the file, as ImGuiSettingsText keeps
// them, to the current Dear ImGui context, if any.
GuiTheme LoadSettings(const std::string& ini_path, GuiTheme def_theme);

// Rewrites the file: Dear ImGui's settings (when a context is current), "[Studio][UX]" with the
// theme, and the other "[Studio]" sections of the old file. The new file replaces the old one in a
// single rename, so a failed save leaves the old file whole; it keeps the old file's mode, and a
// symbolic link is followed. When the folder refuses the new file, the old one is overwritten in
// place. Throws std::system_error when the file cannot be written, and SettingsFileRefused, writing
// nothing, when the old file is refused as LoadTheme refuses it.
void SaveSettings(GuiTheme theme, const std::string& ini_path);

// Replaces the file with two line feeds, written as SaveSettings writes. Throws std::system_error
// when it cannot be written, and SettingsFileRefused for a FIFO or a device.
void ResetConfig(const std::string& ini_path);

}  // namespace kinevo::studio
