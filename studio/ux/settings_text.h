// The text of the settings file: the theme it gives, and the text that rewriting it produces. No
// file access and no Dear ImGui here.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace kinevo::studio
