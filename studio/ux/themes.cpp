// Colour themes of the Studio. Each theme starts from one of Dear ImGui's base styles and overrides
// the colours of its table; the sizes are the same for every theme.
#include "studio/ux/themes.h"

#include <imgui.h>

#include <cmath>
#include <optional>

namespace kinevo::studio {
namespace {

// One table row: a Dear ImGui colour slot and its value under each theme. An empty optional is not
// a transparent colour: BorderShadow writes ImVec4(0, 0, 0, 0) for light and dark, while its
// classic entry writes nothing.
struct ThemeColor {
  ImGuiCol index;
  std::optional<ImVec4> light;
  std::optional<ImVec4> dark;
  std::optional<ImVec4> classic;
};

constexpr std::nullopt_t kKeep = std::nullopt;

// Colours each theme sets over its base style; kKeep leaves the base style's colour. Dear ImGui's
// docking colours are absent from the library built here.
const ThemeColor kThemeColors[] = {
    {ImGuiCol_Text, ImVec4(0.14f, 0.15f, 0.18f, 1), ImVec4(0.92f, 0.93f, 0.95f, 1),
     ImVec4(1, 1, 1, 1)},
    {ImGuiCol_TextDisabled, ImVec4(0.45f, 0.47f, 0.5f, 1), ImVec4(0.45f, 0.47f, 0.5f, 1),
     ImVec4(0.5f, 0.5f, 0.5f, 1)},
    {ImGuiCol_WindowBg, ImVec4(0.96f, 0.96f, 0.97f, 1), ImVec4(0.16f, 0.17f, 0.19f, 1),
     ImVec4(0.25f, 0.25f, 0.25f, 1)},
    {ImGuiCol_ChildBg, ImVec4(0.96f, 0.96f, 0.97f, 1), ImVec4(0.16f, 0.17f, 0.19f, 1),
     ImVec4(0, 0, 0, 1)},
    {ImGuiCol_PopupBg, ImVec4(0.94f, 0.94f, 0.95f, 1), ImVec4(0.24f, 0.25f, 0.28f, 1),
     ImVec4(0.25f, 0.25f, 0.25f, 1)},
    {ImGuiCol_Border, ImVec4(0.82f, 0.83f, 0.85f, 1), ImVec4(0.1f, 0.1f, 0.12f, 0.4f), kKeep},
    {ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0), ImVec4(0, 0, 0, 0), kKeep},
    {ImGuiCol_FrameBg, ImVec4(0.93f, 0.93f, 0.95f, 1), ImVec4(0.22f, 0.23f, 0.26f, 1),
     ImVec4(0.4f, 0.3f, 0.4f, 1)},
    {ImGuiCol_FrameBgHovered, ImVec4(0.38f, 0.6f, 0.9f, 0.18f), ImVec4(0.26f, 0.27f, 0.3f, 1),
     ImVec4(0.4f, 0.3f, 0.4f, 1)},
    {ImGuiCol_FrameBgActive, ImVec4(0.38f, 0.6f, 0.9f, 0.3f), ImVec4(0.3f, 0.31f, 0.35f, 1),
     ImVec4(0.4f, 0.3f, 0.4f, 1)},
    {ImGuiCol_TitleBg, ImVec4(0.9f, 0.91f, 0.92f, 1), ImVec4(0.12f, 0.13f, 0.15f, 1), kKeep},
    {ImGuiCol_TitleBgActive, ImVec4(0.88f, 0.89f, 0.9f, 1), ImVec4(0.14f, 0.15f, 0.17f, 1),
     ImVec4(0.25f, 0.25f, 0.25f, 1)},
    {ImGuiCol_TitleBgCollapsed, ImVec4(0.92f, 0.93f, 0.94f, 0.9f),
     ImVec4(0.12f, 0.13f, 0.15f, 0.9f), kKeep},
    {ImGuiCol_MenuBarBg, ImVec4(0.9f, 0.91f, 0.92f, 1), ImVec4(0.12f, 0.13f, 0.15f, 1), kKeep},
    {ImGuiCol_ScrollbarBg, ImVec4(0, 0, 0, 0), ImVec4(0, 0, 0, 0), ImVec4(0.25f, 0.25f, 0.25f, 1)},
    {ImGuiCol_ScrollbarGrab, ImVec4(0.7f, 0.71f, 0.73f, 1), ImVec4(0.34f, 0.35f, 0.38f, 1),
     ImVec4(0.12f, 0.12f, 0.12f, 1)},
    {ImGuiCol_ScrollbarGrabHovered, ImVec4(0.56f, 0.57f, 0.6f, 1), ImVec4(0.42f, 0.43f, 0.46f, 1),
     ImVec4(0.12f, 0.12f, 0.12f, 1)},
    {ImGuiCol_ScrollbarGrabActive, ImVec4(0.42f, 0.43f, 0.46f, 1), ImVec4(0.55f, 0.56f, 0.6f, 1),
     ImVec4(0.12f, 0.12f, 0.12f, 1)},
    {ImGuiCol_CheckMark, ImVec4(0.38f, 0.6f, 0.9f, 1), ImVec4(0.35f, 0.5f, 0.72f, 1),
     ImVec4(1, 1, 1, 1)},
    {ImGuiCol_SliderGrab, ImVec4(0.38f, 0.6f, 0.9f, 1), ImVec4(0.28f, 0.4f, 0.58f, 1),
     ImVec4(0.6f, 0.4f, 0.6f, 1)},
    {ImGuiCol_SliderGrabActive, ImVec4(0.3f, 0.52f, 0.82f, 1), ImVec4(0.35f, 0.5f, 0.72f, 1),
     ImVec4(0.6f, 0.4f, 0.6f, 1)},
    {ImGuiCol_Button, ImVec4(0.86f, 0.87f, 0.89f, 1), ImVec4(0.28f, 0.29f, 0.33f, 1),
     ImVec4(0.25f, 0.25f, 0.25f, 1)},
    {ImGuiCol_ButtonHovered, ImVec4(0.38f, 0.6f, 0.9f, 0.18f), ImVec4(0.34f, 0.36f, 0.4f, 1),
     ImVec4(0.6f, 0.4f, 0.4f, 1)},
    {ImGuiCol_ButtonActive, ImVec4(0.38f, 0.6f, 0.9f, 1), ImVec4(0.32f, 0.45f, 0.66f, 1),
     ImVec4(0.6f, 0.4f, 0.4f, 1)},
    {ImGuiCol_Header, ImVec4(0.9f, 0.91f, 0.92f, 1), ImVec4(0.22f, 0.23f, 0.26f, 1),
     ImVec4(0.4f, 0.15f, 0.15f, 1)},
    {ImGuiCol_HeaderHovered, ImVec4(0.38f, 0.6f, 0.9f, 0.18f), ImVec4(0.32f, 0.36f, 0.42f, 0.6f),
     ImVec4(0.4f, 0.15f, 0.15f, 1)},
    {ImGuiCol_HeaderActive, ImVec4(0.38f, 0.6f, 0.9f, 0.3f), ImVec4(0.36f, 0.41f, 0.48f, 0.85f),
     ImVec4(0.4f, 0.15f, 0.15f, 1)},
    {ImGuiCol_Separator, ImVec4(0.82f, 0.83f, 0.85f, 1), ImVec4(0.08f, 0.08f, 0.1f, 0.5f), kKeep},
    {ImGuiCol_SeparatorHovered, ImVec4(0.38f, 0.6f, 0.9f, 1), ImVec4(0.36f, 0.41f, 0.48f, 0.5f),
     kKeep},
    {ImGuiCol_SeparatorActive, ImVec4(0.38f, 0.6f, 0.9f, 1), ImVec4(0.36f, 0.41f, 0.48f, 0.8f),
     kKeep},
    {ImGuiCol_ResizeGrip, ImVec4(0.38f, 0.6f, 0.9f, 0.1f), ImVec4(0.36f, 0.41f, 0.48f, 0.25f),
     kKeep},
    {ImGuiCol_ResizeGripHovered, ImVec4(0.38f, 0.6f, 0.9f, 0.18f),
     ImVec4(0.36f, 0.41f, 0.48f, 0.67f), kKeep},
    {ImGuiCol_ResizeGripActive, ImVec4(0.38f, 0.6f, 0.9f, 1), ImVec4(0.36f, 0.41f, 0.48f, 0.95f),
     kKeep},
    {ImGuiCol_TabHovered, ImVec4(0.38f, 0.6f, 0.9f, 0.18f), ImVec4(0.32f, 0.36f, 0.42f, 0.6f),
     ImVec4(0.4f, 0.4f, 0.7f, 1)},
    {ImGuiCol_Tab, ImVec4(0.96f, 0.96f, 0.97f, 1), ImVec4(0.16f, 0.17f, 0.19f, 1),
     ImVec4(0.25f, 0.25f, 0.25f, 1)},
    {ImGuiCol_TabSelected, ImVec4(1, 1, 1, 1), ImVec4(0.22f, 0.23f, 0.26f, 1),
     ImVec4(0.4f, 0.4f, 0.7f, 1)},
    {ImGuiCol_TabDimmed, ImVec4(0.96f, 0.96f, 0.97f, 1), ImVec4(0.14f, 0.15f, 0.17f, 1),
     ImVec4(0.25f, 0.25f, 0.25f, 1)},
    {ImGuiCol_TabDimmedSelected, ImVec4(0.97f, 0.97f, 0.98f, 1), ImVec4(0.2f, 0.21f, 0.24f, 1),
     ImVec4(0.4f, 0.4f, 0.7f, 1)},
    {ImGuiCol_PlotLines, kKeep, ImVec4(0.35f, 0.5f, 0.72f, 1), kKeep},
    {ImGuiCol_PlotLinesHovered, kKeep, ImVec4(1, 0.43f, 0.35f, 1), kKeep},
    {ImGuiCol_PlotHistogram, kKeep, ImVec4(0.35f, 0.5f, 0.72f, 1), kKeep},
    {ImGuiCol_PlotHistogramHovered, kKeep, ImVec4(0.36f, 0.41f, 0.48f, 1), kKeep},
    {ImGuiCol_TableRowBg, ImVec4(1, 1, 1, 1), ImVec4(0.16f, 0.17f, 0.19f, 1), kKeep},
    {ImGuiCol_TableRowBgAlt, ImVec4(0.92f, 0.92f, 0.94f, 1), ImVec4(0.2f, 0.21f, 0.24f, 1), kKeep},
    {ImGuiCol_TextSelectedBg, ImVec4(0.38f, 0.6f, 0.9f, 0.18f), ImVec4(0.32f, 0.36f, 0.42f, 0.5f),
     kKeep},
    {ImGuiCol_DragDropTarget, ImVec4(0.38f, 0.6f, 0.9f, 1), ImVec4(0.35f, 0.5f, 0.72f, 0.9f),
     kKeep},
    {ImGuiCol_NavCursor, ImVec4(0.38f, 0.6f, 0.9f, 1), ImVec4(0.36f, 0.41f, 0.48f, 1), kKeep},
    {ImGuiCol_NavWindowingHighlight, kKeep, ImVec4(1, 1, 1, 0.7f), kKeep},
    {ImGuiCol_NavWindowingDimBg, kKeep, ImVec4(0, 0, 0, 0.3f), kKeep},
    {ImGuiCol_ModalWindowDimBg, ImVec4(0, 0, 0, 0.3f), ImVec4(0, 0, 0, 0.5f), kKeep},
};

// One icon of the icon font per theme, in theme order.
const char* const kThemeGlyphs[] = {
    "\xEF\x84\x8C",  // U+F10C, LIGHT
    "\xEF\x84\x91",  // U+F111, DARK
    "\xEF\x81\x82",  // U+F042, CLASSIC
};

// Scales a size and cuts it to whole pixels, towards zero: 3 at a scale of 1.5 gives 4.5 and so 4,
// and 10 at 1.25 gives 12.
float Scaled(float value, float scale) {
  return std::trunc(value * scale);
}

}  // namespace

// The order of the passes matters: the base style fills the colours, the table then overwrites its
// slots, and the sizes come last. Sizes are computed from constants and the display scale, not
// from the style's earlier sizes, so repeated calls do not compound the scaling.
void SetupTheme(GuiTheme theme) {
  ImGuiStyle& style = ImGui::GetStyle();
  // CLASSIC shares the dark base with DARK, so a kKeep in the classic column, such as Border's,
  // shows Dear ImGui's own dark colour and not the value in this table's dark column.
  if (theme == GuiTheme::LIGHT) {
    ImGui::StyleColorsLight(&style);
  } else {
    ImGui::StyleColorsDark(&style);
  }
  for (const ThemeColor& entry : kThemeColors) {
    // The last arm takes every value that is neither LIGHT nor DARK, so a theme outside the three
    // needs no check here.
    const std::optional<ImVec4>& color = theme == GuiTheme::LIGHT  ? entry.light
                                         : theme == GuiTheme::DARK ? entry.dark
                                                                   : entry.classic;
    // Under LIGHT the PlotLines entry is empty, so the colour from StyleColorsLight stays, as it
    // does for a slot that has no row at all.
    if (color) style.Colors[entry.index] = *color;
  }

  // Whoever changes FontScaleDpi has to call SetupTheme again for the sizes to follow. At 1.5 the
  // lines below give a window padding of 9 by 9, a frame padding of 4 by 6 and an item spacing of
  // 4 by 3.
  const float s = style.FontScaleDpi;
  style.WindowPadding = ImVec2(Scaled(6, s), Scaled(6, s));
  style.FramePadding = ImVec2(Scaled(3, s), Scaled(4, s));
  style.ItemSpacing = ImVec2(Scaled(3, s), Scaled(2, s));
  style.ItemInnerSpacing = ImVec2(Scaled(3, s), Scaled(2, s));
  const float rounding = Scaled(3, s);
  style.WindowRounding = rounding;
  style.ChildRounding = rounding;
  style.PopupRounding = rounding;
  style.FrameRounding = rounding;
  style.ScrollbarRounding = rounding;
  style.GrabRounding = rounding;
  style.TabRounding = rounding;
  // Border widths are not scaled: frames and popups keep a one-pixel line at any display scale,
  // and windows have none.
  style.WindowBorderSize = 0;
  style.FrameBorderSize = 1;
  style.PopupBorderSize = 1;
  style.IndentSpacing = Scaled(10, s);
  style.ScrollbarSize = Scaled(10, s);
  style.GrabMinSize = Scaled(5, s);
  style.WindowMenuButtonPosition = ImGuiDir_None;
  // Zero shows the selected tab's close button only while the tab is hovered, whatever its width.
  style.TabCloseButtonMinWidthSelected = 0;
  style.DisplaySafeAreaPadding = ImVec2(0, 0);
}

// EndMenu belongs only to a BeginMenu that returned true, hence the early return while the menu is
// closed. Unlike in ThemeSelectGui, a choice is applied at once, so widgets drawn later in the
// same frame already have the new style.
bool ThemeMenuGui(GuiTheme& theme) {
  if (!ImGui::BeginMenu("Theme")) return false;
  static constexpr struct {
    const char* label;
    GuiTheme value;
  } kItems[] = {
      {"Light", GuiTheme::LIGHT}, {"Dark", GuiTheme::DARK}, {"Classic", GuiTheme::CLASSIC}};
  bool changed = false;
  for (const auto& item : kItems) {
    // The third argument marks the theme in use; a value outside the three leaves every item
    // unmarked. Choosing the marked item again still returns true, so it reapplies the theme and
    // counts as a change.
    if (ImGui::MenuItem(item.label, nullptr, theme == item.value)) {
      theme = item.value;
      SetupTheme(theme);
      // Dear ImGui raises this flag for changes to its own settings, which a theme is not, so it
      // is raised by hand. It stays set until the application clears it after saving.
      ImGui::GetIO().WantSaveIniSettings = true;
      changed = true;
    }
  }
  ImGui::EndMenu();
  return changed;
}

// After a true return the caller has to pass the new theme to SetupTheme, or the icon and the
// style disagree. No saving of the settings is requested here either.
bool ThemeSelectGui(GuiTheme& theme) {
  const int value = static_cast<int>(theme);
  // A theme from outside the three (a hand-edited settings file) shows as CLASSIC, which it draws
  // as, and moves on to LIGHT like CLASSIC does.
  const int shown = value >= 0 && value <= 2 ? value : 2;
  // The icon stands for the theme in use, not for the one a press leads to.
  const bool pressed = ImGui::Button(kThemeGlyphs[shown]);
  if (pressed) {
    // Steps round the ring: 0 to 1, 1 to 2, and (2 + 1) % 3 back to 0. Counting from shown keeps
    // the result in range: a value of 7 counts as 2 and gives 0.
    theme = static_cast<GuiTheme>((shown + 1) % 3);
  } else {
    ImGui::SetItemTooltip("%s", "Toggle theme");
  }
  return pressed;
}

}  // namespace kinevo::studio
