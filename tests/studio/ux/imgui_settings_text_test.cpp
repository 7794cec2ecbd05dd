// Dear ImGui's sections of the settings text: what Dear ImGui writes reads back the same through
// the check, and what its handlers could not hold is left out with a warning.
#include "studio/ux/imgui_settings_text.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::LogCatcher;

// Dear ImGui's settings after reading `text` into a fresh context, as it writes them.
std::string ReadAndWrittenBack(const std::string& text) {
  HeadlessImGui ui;
  ImGui::LoadIniSettingsFromMemory(text.c_str(), text.size());
  size_t size = 0;
  const char* saved = ImGui::SaveIniSettingsToMemory(&size);
  return std::string(saved, size);
}

TEST(ImGuiSettingsText, WhatDearImGuiWritesReadsBackTheSame) {
  const std::string text =
      "[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=1\n\n"
      "[Window][Child]\nIsChild=1\nSize=-32768,32767\n\n"
      "[Table][0x8F2A1C3B,4]\nRefScale=13.5\n"
      "Column 0  Width=80 Visible=1 Order=3 Sort=0v\n"
      "Column 1  Weight=0.2500 Visible=0 Order=0\n"
      "Column 2  Width=-1 Visible=1 Order=1 Sort=1^\n"
      "Column 3  Weight=-1.0000 Visible=1 Order=2\n\n"
      "[Table][0x00000007,64]\nColumn 63 Width=5\n\n";
  LogCatcher log;
  const std::string checked = ImGuiSettingsText(text);
  EXPECT_TRUE(log.messages().empty());
  EXPECT_EQ(ReadAndWrittenBack(checked), ReadAndWrittenBack(text));
  // The columns' fields come through, not only the sections.
  EXPECT_NE(ReadAndWrittenBack(checked).find("Column 2  Width=-1 Visible=1 Order=1 Sort=1^"),
            std::string::npos);
}

TEST(ImGuiSettingsText, SectionsAreRewrittenAsDearImGuiWritesThem) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      // Windows line ends, a comment, lines before the first section.
      {"Pos=1,1\n[Window][A]\r\n;note\r\nPos=-32768,32767\r\nSize=0,5\r\nCollapsed=0\r\n",
       "[Window][A]\nPos=-32768,32767\nSize=0,5\nCollapsed=0\n\n"},
      // The name runs to the last bracket.
      {"[Window][a][b]\nPos=007,-0\n", "[Window][a][b]\nPos=7,0\n\n"},
      // The column ID is written with the "0x" Dear ImGui reads it with; fields come in its order.
      {"[Table][0xabcdef01,3]\nColumn 0 Sort=0^ Order=2 UserID=0A0B0C0D Width=80 Visible=0\n"
       "Column 1\tWeight=1.0000\t\nColumn 2\n",
       "[Table][0xABCDEF01,3]\nColumn 0  UserID=0x0A0B0C0D Width=80 Visible=0 Order=2 Sort=0^\n"
       "Column 1  Weight=1\nColumn 2 \n\n"},
      // The dock layout's own handler checks its lines.
      {"[DockLayout][0x00000001]\nVersion=1\nAnything=at all\n",
       "[DockLayout][0x00000001]\nVersion=1\nAnything=at all\n\n"},
      // The Studio's sections, other types and odd headers are left out without a word.
      {"[Studio][UX]\ntheme=1\n[Other][x]\na=b\n[Window]x[y]\nPos=1,1\n[Window]\nPos=1,1\n"
       "[Window][Kept]\n",
       "[Window][Kept]\n\n"},
      // A line is split at a carriage return, as Dear ImGui splits it: what follows is a section.
      {"[DockLayout][0x00000001]\nTab=A\r[Window][B]\nPos=1,2\n",
       "[DockLayout][0x00000001]\nTab=A\n\n[Window][B]\nPos=1,2\n\n"},
  };
  for (const Case& c : cases) {
    LogCatcher log;
    EXPECT_EQ(ImGuiSettingsText(c.text), c.expected) << c.text;
    EXPECT_TRUE(log.messages().empty()) << c.text;
  }
}

TEST(ImGuiSettingsText, WhatTheHandlersCannotHoldIsLeftOutWithAWarning) {
  const std::string sixty_four_sorted = [] {
    std::string text = "[Table][0x00000001,64]\n";
    for (int i = 0; i < 64; ++i) {
      text += "Column " + std::to_string(i) + " Sort=" + std::to_string(i) + "v\n";
    }
    return text;
  }();
  struct Case {
    std::string section;
    std::string warning;  // a part of it
  } cases[] = {
      {"[Table][0xFFFFFFFF,6811111111111111111111114]\n",
       "Table 0xFFFFFFFF in the settings is damaged (line 0: a table's settings hold 1 to 64 "
       "columns): its default columns are used."},
      {"[Table][0x00000001,-1]\n", "(line 0: a table's settings hold 1 to 64 columns)"},
      {"[Table][0x00000001,0]\n", "(line 0: a table's settings hold 1 to 64 columns)"},
      {"[Table][0x00000001,65]\n", "(line 0: a table's settings hold 1 to 64 columns)"},
      {"[Table][0x00000001,4x]\n", "(line 0: a table's settings hold 1 to 64 columns)"},
      {"[Table][0x1,4]\n", "Table section [Table][0x1,4] names no table: it is skipped."},
      {"[Table][0x0000000G,4]\n", "names no table"},
      {"[Table][table]\n", "names no table"},
      {"[Table][0x00000001,4]\nColumn 4 Width=5\n", "(line 1: a column needs its number"},
      {"[Table][0x00000001,4]\nColumn -1 Width=5\n", "(line 1: a column needs its number"},
      {"[Table][0x00000001,4]\nColumn 0 Order=4\n", "(line 1: a column's Order must be 0 to 3)"},
      {"[Table][0x00000001,4]\nColumn 0 Order=64\n", "a column's Order must be 0 to 3"},
      {"[Table][0x00000001,4]\nColumn 0 Order=-1\n", "a column's Order must be 0 to 3"},
      {"[Table][0x00000001,4]\nColumn 0 Sort=64v\n", "a column's Sort must be 0 to 3"},
      {"[Table][0x00000001,4]\nColumn 0 Sort=-2v\n", "a column's Sort must be 0 to 3"},
      {"[Table][0x00000001,4]\nColumn 0 Sort=1x\n", "a column's Sort must be 0 to 3"},
      {"[Table][0x00000001,4]\nColumn 0 Sort=\n", "a column's Sort must be 0 to 3"},
      {"[Table][0x00000001,4]\nColumn 0 Width=99999999999\n", "a column's Width must be -1 to"},
      {"[Table][0x00000001,4]\nColumn 0 Width=-2\n", "a column's Width must be -1 to"},
      {"[Table][0x00000001,4]\nColumn 0 Weight=nan\n", "a column's Weight must be"},
      {"[Table][0x00000001,4]\nColumn 0 Weight=inf\n", "a column's Weight must be"},
      {"[Table][0x00000001,4]\nColumn 0 Weight=0\n", "a column's Weight must be"},
      {"[Table][0x00000001,4]\nColumn 0 Weight=1e30\n", "a column's Weight must be"},
      {"[Table][0x00000001,4]\nColumn 0 Visible=2\n", "a column's Visible must be 0 or 1"},
      {"[Table][0x00000001,4]\nColumn 0 UserID=0x1234\n", "UserID needs eight hex digits"},
      {"[Table][0x00000001,4]\nColumn 0 Hidden\n", "unknown column field \"Hidden\""},
      {"[Table][0x00000001,4]\nRefScale=13\nRefScale=0\n", "(line 2: RefScale must be"},
      {"[Table][0x00000001,4]\nRefScale=nan\n", "RefScale must be a font size from 1 to 1024"},
      {"[Table][0x00000001,4]\nRefScale=1e30\n", "RefScale must be"},
      {"[Table][0x00000001,4]\nWidth=5\n", "a line that is neither RefScale nor a column"},
      {sixty_four_sorted, "(line 64: more than 63 sorted columns)"},
      {"[Window][W]\nPos=99999,0\n",
       "Window W in the settings is damaged (line 1: Pos needs two whole numbers from -32768 to "
       "32767): its default placement is used."},
      {"[Window][W]\nSize=1\n", "Size needs two whole numbers"},
      {"[Window][W]\nSize=1,2,3\n", "Size needs two whole numbers"},
      {"[Window][W]\nPos=1,2 \n", "Pos needs two whole numbers"},
      {"[Window][W]\nCollapsed=7\n", "(line 1: Collapsed must be 0 or 1)"},
      {"[Window][W]\nIsChild=-1\n", "IsChild must be 0 or 1"},
      {"[Window][W]\nDockId=0x1\n", "unknown key \"DockId\""},
      {"[Window][W]\nno key\n", "a line without a key"},
      {"[Window][]\n", "Window section [Window][] names no window: it is skipped."},
      {"[Window][" + std::string(kMaxWindowSettingsName + 1, 'w') + "]\n", "names no window"},
      {std::string("[Window][a\0b]\n", 14), "names no window"},
      {std::string("[Window][W]\nPos=1,2\0junk\n", 25), "Pos needs two whole numbers"},
  };
  for (const Case& c : cases) {
    LogCatcher log;
    // The sections around the damaged one still come through.
    EXPECT_EQ(ImGuiSettingsText("[Window][Before]\n" + c.section + "[Window][After]\nPos=1,2\n"),
              "[Window][Before]\n\n[Window][After]\nPos=1,2\n\n")
        << c.section;
    ASSERT_EQ(log.messages().size(), 1u) << c.section;
    EXPECT_NE(log.messages()[0].find(c.warning), std::string::npos) << log.messages()[0];
  }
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
