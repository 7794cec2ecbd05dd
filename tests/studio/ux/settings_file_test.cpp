// The settings file: default path, theme lookup, rewriting and the atomic replace.
#include "studio/ux/settings_file.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <stdexcept>
#include <system_error>

#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::ReadFile;
using kinevo::testing::ScopedEnv;
using kinevo::testing::TempDir;
using kinevo::testing::WriteFile;

TEST(SettingsFile, DefaultPathFollowsHomeThenUserProfileThenDot) {
  {
    // Both variables are set here, so this case proves that HOME wins over USERPROFILE.
    ScopedEnv home("HOME", "C:/Users/a");
    ScopedEnv profile("USERPROFILE", "/other");
    EXPECT_EQ(GetDefaultIniPath(), "C:/Users/a/.kinevo.ini");
  }
  {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv profile("USERPROFILE", "/profile");
    EXPECT_EQ(GetDefaultIniPath(), "/profile/.kinevo.ini");
  }
  {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(GetDefaultIniPath(), "./.kinevo.ini");
  }
}

TEST(SettingsFile, ThemeLookupTable) {
  struct Case {
    const char* text;
    // An int, because the number in the file is returned without a range check: 7 comes back as 7.
    int expected;
  } cases[] = {
      {"[Studio][UX]\ntheme=2\n", 2},
      {"[Studio][UX]\ntheme = 2\n", 1},  // the key is "theme ": the default comes back
      {"[Studio][UX]\ntheme=1x\n", 1},
      {"[Studio][UX]\ntheme= 2x\n", 2},
      {"[Studio][UX]\ntheme=7\n", 7},
      {"[Studio][UX]\ntheme=0\ntheme=2\n", 2},
      {"[Studio][UX]\ntheme=0\n[Other]\ntheme=0\n[Studio][UX]\ntheme=2\n", 2},
      {"[Studio][UX] \ntheme=2\n", 1},     // a header with a trailing space opens no section
      {"theme=2\n[Studio][UX]\n", 1},      // lines before the first header belong nowhere
      {"[Studio][UX]\r\ntheme=2\r\n", 2},  // Windows line ends read the same
      {"[Studio][UX]\ntheme=2", 2},        // a last line without a line feed counts
      {"", 1},
      {"\n\n", 1},
  };
  TempDir dir;
  const std::string path = (dir.path() / "settings.ini").string();
  // The default passed is DARK, which is 1, so an expected 1 mostly means that no theme was found.
  // The exception is "1x", where the number is read up to the first other character. A repeated
  // key or section overrides the earlier one.
  for (const Case& c : cases) {
    WriteFile(path, c.text);
    EXPECT_EQ(static_cast<int>(LoadTheme(path, GuiTheme::DARK)), c.expected) << c.text;
  }
  EXPECT_EQ(LoadTheme((dir.path() / "missing.ini").string(), GuiTheme::CLASSIC), GuiTheme::CLASSIC);
}

TEST(SettingsFile, BadThemeValuesThrowTheConversionTexts) {
  TempDir dir;
  const std::string path = (dir.path() / "settings.ini").string();
  WriteFile(path, "[Studio][UX]\ntheme=x\n");
  try {
    // Text without a leading number throws instead of giving the default, unlike a missing key or
    // file.
    LoadTheme(path, GuiTheme::LIGHT);
    // Without this line, a call that throws nothing would pass the test.
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    // The text is compared exactly. The what() text of std::stoi differs between standard
    // libraries, so it cannot simply be passed through on every platform.
    EXPECT_STREQ(e.what(), "invalid stoi argument");
  }
  // The first two values lie one step outside the range of int on either side; the third does not
  // fit 64 bits either.
  for (const char* value : {"2147483648", "-2147483649", "99999999999999999999999"}) {
    WriteFile(path, std::string("[Studio][UX]\ntheme=") + value + "\n");
    try {
      LoadSettings(path, GuiTheme::LIGHT);
      FAIL() << "no error for " << value;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "stoi argument out of range");
    }
  }
  // The lowest int is still in range and is returned as it is, although it names no theme.
  WriteFile(path, "[Studio][UX]\ntheme=-2147483648\n");
  EXPECT_EQ(static_cast<int>(LoadTheme(path, GuiTheme::LIGHT)), INT32_MIN);
}

// Mixes sections that a rewrite carries over, those starting with [Studio], with others that it
// drops.
constexpr const char* kOldFile =
    "[Window][Old]\nPos=1,1\n"
    "[Studio][UX]\ntheme=0\nfont=3\n"
    "[Studio][Recent]\na=b\n"
    "[Other]\nx=y\n";

TEST(SettingsFile, SaveWithoutContextWritesOnlyStudioSections) {
  TempDir dir;
  const auto path = dir.path() / "settings.ini";
  WriteFile(path, kOldFile);
  // With a context, the file would start with Dear ImGui's own settings. This stops the test if an
  // earlier one left a context behind.
  ASSERT_EQ(ImGui::GetCurrentContext(), nullptr);
  SaveSettings(GuiTheme::DARK, path.string());
  // Only the theme is replaced; the other key of its section, font=3, survives. A blank line
  // precedes each section.
  EXPECT_EQ(ReadFile(path), "\n[Studio][UX]\ntheme=1\nfont=3\n\n[Studio][Recent]\na=b\n");
}

TEST(SettingsFile, SaveStartsWithDearImGuiTextAndKeepsStudioSections) {
  HeadlessImGui ui;
  // The window has to be drawn in a frame before Dear ImGui has a [Window][Panel] section to save.
  ui.NewFrame();
  ImGui::Begin("Panel");
  ImGui::End();
  ui.EndFrame();
  size_t size = 0;
  // Dear ImGui returns a pointer into a buffer of its context that the next save reuses, so the
  // text is copied before SaveSettings runs.
  const std::string imgui_text = ImGui::SaveIniSettingsToMemory(&size);
  ASSERT_NE(imgui_text.find("[Window][Panel]"), std::string::npos);

  TempDir dir;
  const auto path = dir.path() / "settings.ini";
  // Repeats a section that kOldFile already has. Both are merged into one, and the later a=e
  // replaces a=b.
  WriteFile(path, std::string(kOldFile) + "[Studio][Recent]\nc=d\na=e\n");
  SaveSettings(GuiTheme::DARK, path.string());
  EXPECT_EQ(ReadFile(path),
            imgui_text + "\n[Studio][UX]\ntheme=1\nfont=3\n\n[Studio][Recent]\na=e\nc=d\n");
  EXPECT_EQ(LoadSettings(path.string(), GuiTheme::LIGHT), GuiTheme::DARK);
}

TEST(SettingsFile, ATableSectionBeyondWhatATableHoldsIsSkippedWithAWarning) {
  // The column count overflows Dear ImGui's scan; its table handler would size the table's record
  // from it and write past the record's end.
  HeadlessImGui ui;
  TempDir dir;
  const auto path = dir.path() / "settings.ini";
  WriteFile(path,
            "[Window][Physics]\nPos=10,20\nSize=300,400\n\n"
            "[Table][0xFFFFFFFF,6811111111111111111111114]\nColumn 0 Width=5\n\n"
            "[Table][0x00000002,2]\nColumn 1 Width=30\n\n"
            "[Studio][UX]\ntheme=2\n");
  kinevo::testing::LogCatcher log;
  // The theme stands after the damaged section, so reading it shows that loading went on to the
  // end of the file.
  EXPECT_EQ(LoadSettings(path.string(), GuiTheme::DARK), GuiTheme::CLASSIC);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_NE(log.messages()[0].find("Table 0xFFFFFFFF in the settings is damaged"),
            std::string::npos)
      << log.messages()[0];
  EXPECT_EQ(ImGui::TableSettingsFindByID(0xFFFFFFFF), nullptr);
  // The sections around it load.
  const ImGuiTableSettings* table = ImGui::TableSettingsFindByID(2);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->ColumnsCount, 2);
  // Window settings are stored under the hash of the window's name.
  const ImGuiWindowSettings* window = ImGui::FindWindowSettingsByID(ImHashStr("Physics"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Pos.x, 10);
  EXPECT_EQ(window->Size.y, 400);
  // The table and the window work from them.
  ui.NewFrame();
  ImGui::Begin("Physics");
  if (ImGui::BeginTable("t", 2, ImGuiTableFlags_Resizable)) {
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("a");
    ImGui::EndTable();
  }
  // No position is set in this frame, so 10 can only come from the loaded settings.
  EXPECT_EQ(ImGui::GetWindowPos().x, 10);
  ImGui::End();
  ui.EndFrame();
}

TEST(SettingsFile, CrlfFileSurvivesARewrite) {
  TempDir dir;
  const auto path = dir.path() / "settings.ini";
  WriteFile(path, "[Studio][UX]\r\ntheme=2\r\nfont=3\r\n[Studio][Recent]\r\na=b\r\n");
  SaveSettings(GuiTheme::CLASSIC, path.string());
  // The file is written back with line feeds alone. A carriage return left in a header or value
  // would show here, for example as "font=3\r".
  EXPECT_EQ(ReadFile(path), "\n[Studio][UX]\ntheme=2\nfont=3\n\n[Studio][Recent]\na=b\n");
}

TEST(SettingsFile, ResetAndRoundTripUnderTemporaryHome) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  const auto path = dir.path() / ".kinevo.ini";
  // An empty path means the default one, which the temporary HOME turns into a file inside this
  // folder.
  ResetConfig("");
  EXPECT_EQ(ReadFile(path), "\n\n");
  // After a reset the file exists but holds no theme, so the default passed in comes back.
  EXPECT_EQ(LoadTheme("", GuiTheme::LIGHT), GuiTheme::LIGHT);
  SaveSettings(GuiTheme::CLASSIC, "");
  EXPECT_EQ(LoadTheme("", GuiTheme::LIGHT), GuiTheme::CLASSIC);
  // Nothing is left beside the file.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(SettingsFile, ASymbolicLinkStaysAndItsTargetIsReplaced) {
  TempDir dir;
  const auto target = dir.path() / "dotfiles" / "kinevo.ini";
  std::filesystem::create_directories(target.parent_path());
  WriteFile(target, "[Studio][Recent]\na=b\n");
  const auto link = dir.path() / ".kinevo.ini";
  std::filesystem::create_symlink(target, link);
  SaveSettings(GuiTheme::DARK, link.string());
  // Renaming a new file onto the link's own path would replace the link and leave the target with
  // its old text, so the link has to be resolved before the replace.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // The old file had no [Studio][UX] section; saving adds one for the theme ahead of the sections
  // kept.
  EXPECT_EQ(ReadFile(target), "\n[Studio][UX]\ntheme=1\n\n[Studio][Recent]\na=b\n");
}

TEST(SettingsFile, FailedReplaceIsReportedAndLeavesNoTemporaryFile) {
  // A folder where the file should be: the new text is written, but cannot replace it.
  TempDir dir;
  const auto path = dir.path() / "settings.ini";
  // A file cannot be renamed over a folder, so the failure comes at the last step, after the
  // temporary file has been written. Both SaveSettings and ResetConfig must then remove it.
  std::filesystem::create_directory(path);
  WriteFile(path / "inside", "kept");
  EXPECT_THROW(SaveSettings(GuiTheme::DARK, path.string()), std::system_error);
  EXPECT_THROW(ResetConfig(path.string()), std::system_error);
  EXPECT_EQ(ReadFile(path / "inside"), "kept");
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  // Only the folder itself is left; a forgotten temporary file would make this 2 or more.
  EXPECT_EQ(entries, 1);
}

TEST(SettingsFile, WriteIntoMissingFolderIsReported) {
  TempDir dir;
  const auto path = dir.path() / "no" / "such" / "settings.ini";
  try {
    SaveSettings(GuiTheme::DARK, path.string());
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    // The message names the settings path, so a user can tell which file could not be written.
    EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
  }
}

}  // namespace
}  // namespace kinevo::studio
