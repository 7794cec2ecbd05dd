// Themes: colours over the base styles, the scaled sizes, and the Theme menu and toggle button.
#include "studio/ux/themes.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::Click;
using kinevo::testing::FindHover;
using kinevo::testing::HeadlessImGui;
using kinevo::testing::RunFrame;

// Checks the colours and sizes that a theme writes into the current Dear ImGui style, and the two
// controls that pick a theme. Colour tests take a style made in a fresh context and compare it
// with fixed values or with Dear ImGui's own base styles, byte for byte where a colour must be
// untouched. Control tests draw a host window without a display, locate the control from an
// earlier frame and send mouse input over several frames, because Dear ImGui reacts to input only
// while a frame is drawn.
bool SameColors(const ImGuiStyle& a, const ImGuiStyle& b) {
  return std::memcmp(a.Colors, b.Colors, sizeof(a.Colors)) == 0;
}

void ExpectColor(const ImVec4& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.x, r);
  EXPECT_FLOAT_EQ(c.y, g);
  EXPECT_FLOAT_EQ(c.z, b);
  EXPECT_FLOAT_EQ(c.w, a);
}

// A fresh context keeps earlier themes out of the result, and the style is returned by value
// because that context ends here. A caller with its own context relies on it being current again
// afterwards.
ImGuiStyle StyleOf(GuiTheme theme) {
  HeadlessImGui ui;
  SetupTheme(theme);
  return ImGui::GetStyle();
}

TEST(Themes, EachThemeStartsFromItsBaseStyle) {
  HeadlessImGui ui;
  SetupTheme(GuiTheme::DARK);
  // LIGHT over DARK must equal LIGHT alone; a colour that LIGHT leaves unset would otherwise keep
  // its DARK value.
  SetupTheme(GuiTheme::LIGHT);
  const ImGuiStyle light = StyleOf(GuiTheme::LIGHT);
  EXPECT_TRUE(SameColors(ImGui::GetStyle(), light));
  ExpectColor(light.Colors[ImGuiCol_WindowBg], 0.96f, 0.96f, 0.97f, 1);
  ExpectColor(light.Colors[ImGuiCol_TableRowBgAlt], 0.92f, 0.92f, 0.94f, 1);

  // LIGHT keeps the light base's plot colours.
  ImGuiStyle base;
  ImGui::StyleColorsLight(&base);
  EXPECT_EQ(std::memcmp(&light.Colors[ImGuiCol_PlotLines], &base.Colors[ImGuiCol_PlotLines],
                        sizeof(ImVec4)),
            0);

  const ImGuiStyle dark = StyleOf(GuiTheme::DARK);
  ExpectColor(dark.Colors[ImGuiCol_Text], 0.92f, 0.93f, 0.95f, 1);
  ExpectColor(dark.Colors[ImGuiCol_PlotLinesHovered], 1, 0.43f, 0.35f, 1);
  ExpectColor(dark.Colors[ImGuiCol_ModalWindowDimBg], 0, 0, 0, 0.5f);
}

TEST(Themes, ClassicKeepsDarkBaseColoursAndTakesStrayValues) {
  const ImGuiStyle classic = StyleOf(GuiTheme::CLASSIC);
  ImGuiStyle dark_base;
  ImGui::StyleColorsDark(&dark_base);
  // These colours are not CLASSIC's own, so they must match Dear ImGui's dark style bit for bit.
  for (ImGuiCol col : {ImGuiCol_Border, ImGuiCol_TitleBg, ImGuiCol_Separator, ImGuiCol_PlotLines,
                       ImGuiCol_PlotHistogram, ImGuiCol_NavWindowingHighlight}) {
    EXPECT_EQ(std::memcmp(&classic.Colors[col], &dark_base.Colors[col], sizeof(ImVec4)), 0)
        << ImGui::GetStyleColorName(col);
  }
  ExpectColor(classic.Colors[ImGuiCol_ChildBg], 0, 0, 0, 1);
  ExpectColor(classic.Colors[ImGuiCol_Header], 0.4f, 0.15f, 0.15f, 1);
  // Values outside the enumeration, above or below, end up as CLASSIC.
  EXPECT_TRUE(SameColors(StyleOf(static_cast<GuiTheme>(7)), classic));
  EXPECT_TRUE(SameColors(StyleOf(static_cast<GuiTheme>(-1)), classic));
}

TEST(Themes, SizesScaleWithTheDisplayScale) {
  HeadlessImGui ui;
  ImGuiStyle& style = ImGui::GetStyle();
  // The scale must be in the style before SetupTheme, which reads it from there. The expected
  // sizes below are whole pixels for 1.5.
  style.FontScaleDpi = 1.5f;
  SetupTheme(GuiTheme::DARK);
  EXPECT_EQ(style.WindowPadding.x, 9);
  EXPECT_EQ(style.WindowPadding.y, 9);
  EXPECT_EQ(style.FramePadding.x, 4);
  EXPECT_EQ(style.FramePadding.y, 6);
  EXPECT_EQ(style.ItemSpacing.x, 4);
  EXPECT_EQ(style.ItemSpacing.y, 3);
  EXPECT_EQ(style.ItemInnerSpacing.x, 4);
  EXPECT_EQ(style.ItemInnerSpacing.y, 3);
  for (float r :
       {style.WindowRounding, style.ChildRounding, style.PopupRounding, style.FrameRounding,
        style.ScrollbarRounding, style.GrabRounding, style.TabRounding}) {
    EXPECT_EQ(r, 4);
  }
  EXPECT_EQ(style.IndentSpacing, 15);
  EXPECT_EQ(style.ScrollbarSize, 15);
  EXPECT_EQ(style.GrabMinSize, 7);
  EXPECT_EQ(style.WindowBorderSize, 0);
  EXPECT_EQ(style.FrameBorderSize, 1);
  EXPECT_EQ(style.PopupBorderSize, 1);
  EXPECT_EQ(style.WindowMenuButtonPosition, ImGuiDir_None);
  EXPECT_EQ(style.TabCloseButtonMinWidthSelected, 0);
  EXPECT_EQ(style.DisplaySafeAreaPadding.x, 0);
}

class ThemeMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    theme_ = GuiTheme::LIGHT;
    SetupTheme(theme_);
    // Kept as a member because each simulated frame has to draw the same interface again.
    draw_ = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      ImGui::Begin("Host", nullptr, ImGuiWindowFlags_MenuBar);
      if (ImGui::BeginMenuBar()) {
        // The menu works on a copy that is taken over only when it returns true, so a change
        // without that report would leave theme_ as it was.
        GuiTheme copy = theme_;
        if (ThemeMenuGui(copy)) {
          ++changes_;
          theme_ = copy;
        }
        // Reads the rectangle of the last item, so it must directly follow the menu, before
        // another item replaces it.
        menu_rect_ = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        ImGui::EndMenuBar();
      }
      ImGui::End();
    };
  }

  HeadlessImGui ui_;
  GuiTheme theme_ = GuiTheme::LIGHT;
  int changes_ = 0;
  ImRect menu_rect_;
  kinevo::testing::DrawFn draw_;
};

TEST_F(ThemeMenu, ClickingDarkSwitchesAppliesAndAsksToSave) {
  // A first frame is needed to lay out the menu bar; until then menu_rect_ holds no position to
  // click.
  RunFrame(ui_, draw_);
  EXPECT_EQ(changes_, 0);
  Click(ui_, draw_, menu_rect_.GetCenter());
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty()) << "the Theme menu did not open";
  ImGuiWindow* popup = g.OpenPopupStack.back().Window;
  ASSERT_NE(popup, nullptr);
  // Dear ImGui derives an item's ID from its label, seeded with the ID of the window around it, so
  // the entry can be recognised without knowing its position.
  const ImGuiID dark_id = ImHashStr("Dark", 0, popup->ID);
  const float x = popup->Pos.x + 20;
  auto pos = FindHover(ui_, draw_, dark_id, ImVec2(x, popup->Pos.y),
                       ImVec2(x, popup->Pos.y + popup->Size.y));
  ASSERT_TRUE(pos.has_value()) << "no \"Dark\" item in the menu";
  // Cleared just before the click, so that only choosing the theme can account for the flag
  // afterwards.
  ImGui::GetIO().WantSaveIniSettings = false;
  EXPECT_EQ(changes_, 0);
  Click(ui_, draw_, *pos);
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(theme_, GuiTheme::DARK);
  EXPECT_TRUE(ImGui::GetIO().WantSaveIniSettings);
  ExpectColor(ImGui::GetStyle().Colors[ImGuiCol_WindowBg], 0.16f, 0.17f, 0.19f, 1);
}

TEST(ThemeSelect, PressMovesToTheNextThemeWithoutApplyingIt) {
  HeadlessImGui ui;
  struct Case {
    GuiTheme given;
    GuiTheme next;
  } cases[] = {{GuiTheme::LIGHT, GuiTheme::DARK},
               {GuiTheme::DARK, GuiTheme::CLASSIC},
               {GuiTheme::CLASSIC, GuiTheme::LIGHT},
               {static_cast<GuiTheme>(9), GuiTheme::LIGHT}};
  // The cases run the full circle LIGHT, DARK, CLASSIC, LIGHT, and an unknown value joins it at
  // LIGHT.
  for (const Case& c : cases) {
    GuiTheme theme = c.given;
    bool pressed = false;
    ImRect rect;
    auto draw = [&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::Begin("Host");
      // Resetting the value in every frame means that what is seen afterwards was done by that
      // frame alone.
      theme = c.given;
      pressed = ThemeSelectGui(theme);
      rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::End();
    };
    RunFrame(ui, draw);
    // This frame also supplies the button's rectangle. In later cases the mouse still rests where
    // it was, and hovering must not count as a press.
    EXPECT_FALSE(pressed);
    EXPECT_EQ(theme, c.given);
    // Press in one frame, release in the next: the button reports the release frame.
    ImGuiIO& io = ImGui::GetIO();
    // The move gets its own frame so that the button is already hovered when the press arrives.
    io.AddMousePosEvent(rect.GetCenter().x, rect.GetCenter().y);
    RunFrame(ui, draw);
    io.AddMouseButtonEvent(0, true);
    RunFrame(ui, draw);
    io.AddMouseButtonEvent(0, false);
    RunFrame(ui, draw);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(theme, c.next);
  }
}

}  // namespace
}  // namespace kinevo::studio
