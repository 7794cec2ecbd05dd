// Applying a colour theme to the current Dear ImGui style, and the widgets that switch themes.
#pragma once

#include "studio/ux/gui_theme.h"

namespace kinevo::studio {

// Restyles the current Dear ImGui context: the theme's colours on its base style, and the Studio's
// spacing, rounding and border sizes scaled by the style's display scale (FontScaleDpi). Values
// outside the three themes are drawn as CLASSIC. Needs a current context.
void SetupTheme(GuiTheme theme);

// Draws the "Theme" menu. A chosen item sets `theme`, applies it and asks for the settings to be
// saved (io.WantSaveIniSettings). Returns whether an item was chosen.
bool ThemeMenuGui(GuiTheme& theme);

// Draws the theme toggle button (one icon per theme). A press moves `theme` on to the next theme
// without applying it. Returns whether the button was pressed.
bool ThemeSelectGui(GuiTheme& theme);

}  // namespace kinevo::studio
