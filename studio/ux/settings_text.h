// The text of the settings file: the theme it gives, the text that rewriting it produces, and the
// dock layout sections. No file access and no Dear ImGui here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "studio/ux/dock_geometry.h"
#include "studio/ux/gui_theme.h"

namespace kinevo::studio {

// The theme under "theme" in "[Studio][UX]" of `text`, or `def_theme` when the text, the section
// or the key is missing. A value with no leading digits throws
// std::invalid_argument("invalid stoi argument"); one outside 32 bits throws
// std::out_of_range("stoi argument out of range"). The value is not range-checked.
GuiTheme ThemeFromSettingsText(std::string_view text, GuiTheme def_theme);

// The new settings text: `imgui_text` (Dear ImGui's own sections), "[Studio][UX]" of `old_text`
// with "theme" set to `theme`, then the other "[Studio]" sections of `old_text`, each once.
std::string ComposeSettingsText(std::string_view old_text, std::string_view imgui_text,
                                GuiTheme theme);

// The dock layouts kept in the settings text, one section per dock space, named
// "[DockLayout][0x1234ABCD]" after the dock space's ID. The key lines give the tree in pre-order:
//   Version=1
//   Split=X 0.15     a split node, children side by side (X) or one above the other (Y), the
//                    first taking the given share
//   Pane=0           a pane; the number is the tab shown
//   Tab=Options      a window docked in the pane above, in tab order
//   Central=         the central workspace
inline constexpr std::string_view kDockLayoutSectionType = "DockLayout";
inline constexpr int kDockLayoutVersion = 1;
// Bounds of what a section may hold; a section beyond them is damaged.
inline constexpr size_t kMaxDockSectionBytes = 64 * 1024;
inline constexpr int kMaxDockNodes = 255;
inline constexpr size_t kMaxDockWindowName = 1024;

// The section of one dock layout: header, key lines, and an empty line after them.
std::string DockLayoutSectionText(uint32_t dock_id, const DockLayout& layout);

// The section name's part after "[DockLayout]" without its brackets ("0x1234ABCD") as an ID.
std::optional<uint32_t> ParseDockSectionName(std::string_view name);

struct DockLayoutReading {
  enum class Status { OK, OLD, DAMAGED };
  Status status = Status::DAMAGED;
  std::optional<DockLayout> layout;  // with OK
  std::string problem;               // with OLD and DAMAGED: what is wrong, for a warning
};
// Reads the key lines of one dock layout section (the lines after its header).
DockLayoutReading ReadDockLayoutLines(std::string_view lines);

// Every dock layout section of a whole settings text, by dock space ID; a repeated section replaces
// an earlier one.
std::map<uint32_t, DockLayoutReading> ReadDockLayoutSections(std::string_view text);

}  // namespace kinevo::studio
