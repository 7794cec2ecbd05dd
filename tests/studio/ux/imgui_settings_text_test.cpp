// Dear ImGui's sections of the settings text: a load and a save keep what a bare Dear ImGui
// context keeps of the same text, line by line; what its handlers could not hold is left out with
// a warning, and only that.
#include "studio/ux/imgui_settings_text.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string>

#include "studio/ux/settings_file.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::LogCatcher;
using kinevo::testing::ReadFile;
using kinevo::testing::TempDir;
using kinevo::testing::WriteFile;

// What a bare Dear ImGui context writes after reading `text`.
std::string BareDearImGuiKeeps(const std::string& text) {
  HeadlessImGui ui;
  ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
  size_t size = 0;
  const char* saved = ImGui::SaveIniSettingsToMemory(&size);
  return std::string(saved, size);
}

constexpr std::string_view kStudioSection = "\n[Studio][UX]\ntheme=2\n";

// Loads the file into a fresh context and saves it again; returns the new file's text.
std::string LoadAndSave(const std::string& path) {
  HeadlessImGui ui;
  LoadSettings(path, GuiTheme::DARK);
  SaveSettings(GuiTheme::CLASSIC, path);
  return ReadFile(path);
}

TEST(ImGuiSettingsText, ALoadAndASaveKeepWhatDearImGuiKeeps) {
  const std::string long_name(4000, 'n');
  std::string sorted_columns;  // 63 sorted columns, as many as Dear ImGui's sort check counts
  for (int i = 0; i < 63; ++i) sorted_columns += "Column " + std::to_string(i) + " Sort=0v\n";
  struct Case {
    std::string text;
    // What bare Dear ImGui is given instead, when a part of `text` is left out.
    std::string reference = {};
    std::string warning = {};  // a part of the first warning expected
  } cases[] = {
      // What a docking Dear ImGui writes, and keys of newer versions: the line is skipped.
      {"[Window][Docked]\nPos=10,20\nSize=300,200\nCollapsed=0\nDockId=0x00000001,0\n"},
      {"[Window][Newer]\nViewportPos=100,100\nViewportId=0x12345678\nPos=5,6\nSize=7,8\n"},
      {"[Window][Keyless]\nPos=1,2\njust words\nSize=3,4\nCollapsed=7\n"},
      {"[Window][" + long_name + "]\nPos=1,2\n"},
      // The name is what Dear ImGui reads: up to a NUL, from the "[" after the type, "###" kept.
      {std::string("[Window][a\0b]\nPos=3,4\n", 22)},
      {"[Window]x[y]\nPos=1,1\n[Window][Tool###id]\nSize=50,60\n"},
      // A bracketed line without a name is no header: the window's section goes on.
      {"[Window][A]\nPos=1,1\n[Window]\nSize=3,3\n;comment\r\nIsChild=1\r\n"},
      // sscanf's own readings: octal and hex for "%i", text after the number.
      {"[Window][B]\nPos=010,0x10\nSize= 40,-7 px\nCollapsed=1x\n"},
      // A column beyond the table, and fields out of Dear ImGui's order, are skipped.
      {"[Table][0x0000ABCD,2]\nColumn 0 Width=40\nColumn 5 Width=70\nColumn 1 Visible=0 Width=9\n"
       "Column -1 Visible=0\nRefScale=13\nWidth=5\n"},
      // Unset visibility reads back; "UserID" is read with "0x" only, as Dear ImGui reads it.
      {"[Table][0x00000043,3]\nColumn 0 Visible=-1\nColumn 1  UserID=0A0B0C0D Width=80\n"
       "Column 2 Weight=0.2500 Visible=1 Sort=0^\n"},
      // A table Dear ImGui writes with orders: columns 0 to 3 in a new order, sorted by two.
      {"[Table][0x8F2A1C3B,4]\nRefScale=13.5\nColumn 0  Width=80 Visible=1 Order=3 Sort=0v\n"
       "Column 1  Weight=0.2500 Visible=0 Order=0\nColumn 2  Width=-1 Visible=1 Order=1 Sort=1^\n"
       "Column 3  Weight=-1.0000 Visible=1 Order=2\n"
       "[Table][0x00000007,64]\nColumn 63 Width=5 Visible=0\nRefScale=0\n"},
      // Orders of a table where a column has none: Dear ImGui keeps the default order (and its
      // check shifts by -1 once it has written them again), which is what leaving them out gives.
      {"[Table][0x00000042,2]\nColumn 0  Width=40 Visible=-1 Order=-1\n"
       "Column 1  Width=0 Visible=1 Order=1\n",
       "[Table][0x00000042,2]\nColumn 0  Width=40 Visible=-1\nColumn 1  Width=0 Visible=1\n"},
      {"[Table][0x00000044,3]\nColumn 0 Width=5\nColumn 1 Order=1\nColumn 2 Order=0\n",
       "[Table][0x00000044,3]\nColumn 0 Width=5\nColumn 1\nColumn 2\n"},
      // Numbers the handlers would wrap: the line is left out, the section and the rest kept.
      {"[Window][W]\nSize=30,40\nPos=99999,0\nCollapsed=1\n",
       "[Window][W]\nSize=30,40\nCollapsed=1\n",
       "Window W in the settings has a damaged line "
       "(line 2: Pos needs two whole numbers from -32768 to 32767): it is skipped."},
      {"[Window][W]\nIsChild=4294967296\nSize=1,1\n", "[Window][W]\nSize=1,1\n",
       "(line 1: IsChild must be a 32-bit whole number)"},
      {"[Table][0x00000001,4]\nColumn 0 Width=99999999999 Visible=0\nColumn 1 Visible=0\n"
       "Column 2 Weight=nan\nColumn 3 Order=64\nRefScale=1e30\nColumn 3 Sort=-2v\n"
       "Column 3 Visible=2\nColumn 3 Width=-2\nColumn 3 Weight=0\n",
       "[Table][0x00000001,4]\nColumn 1 Visible=0\n",
       "Table 0x00000001 in the settings has 8 damaged lines (line 1: a column's Width must be "
       "-1 to 32767, ...): they are skipped."},
      {"[Table][0x00000009,64]\n" + sorted_columns + "Column 63 Sort=0^ \nColumn 63 Width=7\n",
       "[Table][0x00000009,64]\n" + sorted_columns + "Column 63 Width=7\n",
       "(line 64: more than 63 sorted columns)"},
      // A column count that sizes the table's record wrongly leaves the whole table out.
      {"[Window][Before]\n[Table][0xFFFFFFFF,6811111111111111111111114]\nColumn 0 Width=5\n"
       "[Table][0x00000002,0]\n[Table][0x00000003,65]\n[Window][After]\nPos=1,2\n",
       "[Window][Before]\n[Window][After]\nPos=1,2\n",
       "Table 0xFFFFFFFF in the settings is damaged (line 0: a table's settings hold 1 to 64 "
       "columns): its default columns are used."},
  };
  TempDir dir;
  const std::string path = (dir.path() / "settings.ini").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    const std::string studio(kStudioSection);
    WriteFile(path, c.text + studio);
    std::string saved;
    {
      LogCatcher log;
      saved = LoadAndSave(path);
      if (c.warning.empty()) {
        EXPECT_EQ(log.messages().size(), 0u);
      } else {
        ASSERT_FALSE(log.messages().empty());
        EXPECT_NE(log.messages()[0].find(c.warning), std::string::npos) << log.messages()[0];
      }
    }
    EXPECT_EQ(saved, BareDearImGuiKeeps(c.reference.empty() ? c.text : c.reference) + studio);
    // What Dear ImGui wrote reads back the same, without a word.
    LogCatcher again;
    EXPECT_EQ(LoadAndSave(path), saved);
    EXPECT_EQ(again.messages().size(), 0u);
  }
}

TEST(ImGuiSettingsText, DockLayoutsPassAndOtherSectionsAreLeftOut) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      // The dock layout's own handler checks its lines.
      {"[DockLayout][0x00000001]\nVersion=1\nAnything=at all\n[no end\n",
       "[DockLayout][0x00000001]\nVersion=1\nAnything=at all\n[no end\n\n"},
      // The Studio's sections and other types are left out, lines before the first section too.
      {"Pos=1,1\n[Studio][UX]\ntheme=1\n[Other][x]\na=b\n[Window][Kept]\n", "[Window][Kept]\n\n"},
      // A line is split at a carriage return, as Dear ImGui splits it: what follows is a section.
      {"[DockLayout][0x00000001]\nTab=A\r[Window][B]\nPos=1,2\n",
       "[DockLayout][0x00000001]\nTab=A\n\n[Window][B]\nPos=1,2\n\n"},
      // A table name Dear ImGui cannot read opens no table.
      {"[Table][table]\nColumn 0 Width=5\n[Table][0x0000000G,4]\n[Window][W]\n", "[Window][W]\n\n"},
  };
  for (const Case& c : cases) {
    LogCatcher log;
    EXPECT_EQ(ImGuiSettingsText(c.text), c.expected) << c.text;
    EXPECT_TRUE(log.messages().empty()) << c.text;
  }
}

TEST(ImGuiSettingsText, ATableWithAColumnWithoutOrderIsDrawnInTheDefaultOrder) {
  HeadlessImGui ui;
  ui.NewFrame();
  ImGui::Begin("Orders");
  const ImGuiID id = ImGui::GetID("t");
  ImGui::End();
  ui.EndFrame();
  // 64 columns, 0 to 62 in reverse order and 63 without one: Dear ImGui's check of the orders
  // would shift by -1 and, with all 64 bits set, index its order table at -1.
  char header[48];
  std::snprintf(header, sizeof(header), "[Table][0x%08X,64]\n", id);
  std::string text = header;
  for (int i = 0; i < 63; ++i) {
    text += "Column " + std::to_string(i) + " Order=" + std::to_string(62 - i) + "\n";
  }
  text += "Column 63 Order=-1\n";

  const std::string checked = ImGuiSettingsText(text);
  EXPECT_EQ(checked.find("Order="), std::string::npos) << checked;
  ImGui::LoadIniSettingsFromMemory(checked.c_str(), checked.size());
  ui.NewFrame();
  ImGui::Begin("Orders");
  ASSERT_TRUE(ImGui::BeginTable("t", 64, ImGuiTableFlags_Reorderable));
  const ImGuiTable* table = ImGui::GetCurrentTable();
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(table->Columns[i].DisplayOrder, i);
    EXPECT_EQ(table->DisplayOrderToIndex[i], i);
  }
  ImGui::EndTable();
  ImGui::End();
  ui.EndFrame();
}

TEST(ImGuiSettingsText, SectionsPastTheLimitAreLeftOutWithOneWarning) {
  std::string text;
  for (int i = 0; i < kMaxImGuiSettingsSections + 5; ++i) {
    text += "[Window][w" + std::to_string(i) + "]\n";
  }
  LogCatcher log;
  const std::string checked = ImGuiSettingsText(text);
  EXPECT_NE(checked.find("[Window][w" + std::to_string(kMaxImGuiSettingsSections - 1) + "]"),
            std::string::npos);
  EXPECT_EQ(checked.find("[Window][w" + std::to_string(kMaxImGuiSettingsSections) + "]"),
            std::string::npos);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_NE(log.messages()[0].find("more than 8192 sections"), std::string::npos);
}

}  // namespace
}  // namespace kinevo::studio
