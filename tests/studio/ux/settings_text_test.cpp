// The dock layout sections of the settings text: writing, reading back through a rewritten
// settings text, and what a damaged or old section gives.
#include "studio/ux/settings_text.h"

#include <gtest/gtest.h>

#include <string>

#include "studio/ux/dock_frame.h"

namespace kinevo::studio {
namespace {

using ReadingStatus = DockLayoutReading::Status;

// Two layouts hold the same tree when they read the same as text.
void ExpectSameTree(const DockLayout& a, const DockLayout& b) {
  // The id 1 only fills the header line and has to be the same on both sides. Comparing the text
  // covers the splits, fractions, tab order and shown tabs at once, and a failure prints both
  // trees.
  EXPECT_EQ(DockLayoutSectionText(1, a), DockLayoutSectionText(1, b));
}

// The tree is written depth first: a split line is followed by the whole subtree of its first
// child, then by that of its second. Here the root's first child is the Options pane and all later
// lines are its second child, so the text needs no closing lines.
TEST(SettingsTextDock, TheDefaultLayoutAsText) {
  // The fractions depend on this size: 0.15 of 1280 is 192, which leaves 1088, and 0.7794118 is
  // 848/1088.
  DockLayout layout = DefaultDockLayout(1280, 633);
  EXPECT_EQ(DockLayoutSectionText(0xC0FFEE01, layout),
            "[DockLayout][0xC0FFEE01]\n"
            "Version=1\n"
            "Split=X 0.15\n"
            "Pane=0\n"
            "Tab=Options\n"
            "Split=X 0.7794118\n"
            "Split=Y 0.7488152\n"
            "Split=X 0.5790094\n"
            "Central=\n"
            "Pane=0\n"
            "Tab=Profiler\n"
            "Pane=0\n"
            "Tab=Console\n"
            "Split=Y 0.69984204\n"
            "Pane=0\n"
            "Tab=Explorer\n"
            "Tab=Editor\n"
            "Tab=Inspector\n"
            "Pane=0\n"
            "Tab=Properties\n"
            "\n");
}

TEST(SettingsTextDock, RoundTripThroughTheRewrittenSettingsText) {
  DockLayout layout = DefaultDockLayout(1280, 633);
  // The points used below lie in this 1280 by 633 area, so the layout gets its rectangle before
  // they are looked up.
  layout.Layout({0, 0, 1280, 633}, 38);
  // The root split of 0.15 puts its splitter at x = 192, so this point picks it. The move leaves a
  // fraction near 301.5/1280, about 0.2355, instead of a round one, which tests the number format
  // harder.
  layout.MoveSplitter(layout.SplitterAt(192, 300, 2), 301.5f);
  ASSERT_TRUE(layout.MoveWindow("Console", layout.DropAt("Console", 96, 300)));
  ASSERT_TRUE(layout.MoveWindow("Editor", layout.DropAt("Editor", 1200, 10)));
  ASSERT_TRUE(layout.Select("Explorer"));
  // Checked before writing, so that a failure further down points at the text and not at the moves
  // above.
  ASSERT_TRUE(layout.Valid());

  // Dear ImGui's text holds the section; the rewrite keeps the Studio's sections after it.
  const std::string imgui_text = "[Window][Options]\nPos=0,0\n\n" +
                                 DockLayoutSectionText(0x1234ABCD, layout) +
                                 "[Window][Console]\nPos=1,1\n\n";
  const std::string saved = ComposeSettingsText("[Studio][UX]\ntheme=0\n[Studio][Recent]\na=b\n",
                                                imgui_text, GuiTheme::DARK);
  // The fallback differs from the theme passed in, so DARK has to come from the text.
  EXPECT_EQ(ThemeFromSettingsText(saved, GuiTheme::LIGHT), GuiTheme::DARK);
  const auto readings = ReadDockLayoutSections(saved);
  // The [Window] and [Studio] sections around it must not count as dock sections.
  ASSERT_EQ(readings.size(), 1u);
  const DockLayoutReading& reading = readings.at(0x1234ABCD);
  // The layout is only present when the status is OK, so this has to stop the test before the
  // optional is dereferenced.
  ASSERT_EQ(reading.status, ReadingStatus::OK) << reading.problem;
  ExpectSameTree(*reading.layout, layout);
  // With Windows line ends too.
  std::string crlf;
  for (char c : saved) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_EQ(ReadDockLayoutSections(crlf).at(0x1234ABCD).status, ReadingStatus::OK);
  // A carriage return left on a value would become part of a window name, such as "Options\r", and
  // the trees would differ.
  ExpectSameTree(*ReadDockLayoutSections(crlf).at(0x1234ABCD).layout, layout);
}

TEST(SettingsTextDock, DamagedAndOldSections) {
  // A split whose first child is a pane with tabs A and B, the second one shown (Pane=1), and
  // whose second child is the central node.
  const std::string good = "Split=X 0.25\nPane=1\nTab=A\nTab=B\nCentral=\n";
  struct Case {
    // A std::string and not a C string, because one case has a NUL byte in the middle and would be
    // cut short there.
    std::string lines;
    ReadingStatus status;
    const char* problem;  // a part of the reported problem
  } cases[] = {
      {"Version=1\n" + good, ReadingStatus::OK, ""},
      {"Version=1\n; a comment\n\n" + good + "no equals sign\n", ReadingStatus::OK, ""},
      {good, ReadingStatus::DAMAGED, "no version"},
      {"Version=2\n" + good, ReadingStatus::OLD, "version 2"},
      {"Version=0\nNode=whatever\n", ReadingStatus::OLD, "version 0"},
      {"Version=x\n" + good, ReadingStatus::DAMAGED, "version is not a number"},
      {"Version=1\nSplit=Z 0.25\nPane=0\nTab=A\nCentral=\n", ReadingStatus::DAMAGED, "X or Y"},
      {"Version=1\nSplit=X 1.5\nPane=0\nTab=A\nCentral=\n", ReadingStatus::DAMAGED,
       "between 0 and 1"},
      {"Version=1\nSplit=X nan\nPane=0\nTab=A\nCentral=\n", ReadingStatus::DAMAGED,
       "between 0 and 1"},
      {"Version=1\nSplit=X 0\nPane=0\nTab=A\nCentral=\n", ReadingStatus::DAMAGED,
       "between 0 and 1"},
      {"Version=1\nSplit=X 0.5\nPane=0\nTab=A\n", ReadingStatus::DAMAGED, "incomplete"},
      {"Version=1\nCentral=\nPane=0\nTab=A\n", ReadingStatus::DAMAGED, "second tree"},
      {"Version=1\nSplit=X 0.5\nCentral=\nTab=A\nPane=0\n", ReadingStatus::DAMAGED, "tab outside"},
      {"Version=1\nTab=A\n", ReadingStatus::DAMAGED, "tab outside"},
      {"Version=1\nSplit=X 0.5\nPane=-1\nTab=A\nCentral=\n", ReadingStatus::DAMAGED, "shown tab"},
      {"Version=1\nSplit=X 0.5\nPane=2\nTab=A\nCentral=\n", ReadingStatus::DAMAGED, "shown tab"},
      {"Version=1\nSplit=X 0.5\nPane=99999999999\nTab=A\nCentral=\n", ReadingStatus::DAMAGED,
       "shown tab"},
      {"Version=1\nSplit=X 0.5\nPane=0\nCentral=\n", ReadingStatus::DAMAGED, "no empty pane"},
      {"Version=1\nSplit=X 0.5\nPane=0\nTab=A\nPane=0\nTab=B\n", ReadingStatus::DAMAGED,
       "one central"},
      {"Version=1\nSplit=X 0.5\nPane=0\nTab=A\nSplit=Y 0.5\nPane=0\nTab=A\nCentral=\n",
       ReadingStatus::DAMAGED, "each window once"},
      {"Version=1\nSplit=X 0.5\nPane=0\nTab=\nCentral=\n", ReadingStatus::DAMAGED, "1 to 1024"},
      {"Version=1\nSplit=X 0.5\nPane=0\nTab=" + std::string(1025, 'a') + "\nCentral=\n",
       ReadingStatus::DAMAGED, "1 to 1024"},
      {"Version=1\nSplit=X 0.5\nPane=0\nTab=A" + std::string(1, '\0') + "B\nCentral=\n",
       ReadingStatus::DAMAGED, "NUL byte"},
      {"Version=1\nFloating=A\n" + good, ReadingStatus::DAMAGED, "unknown key \"Floating\""},
      {"Version=1\n" + std::string(kMaxDockSectionBytes, '\n') + good, ReadingStatus::DAMAGED,
       "longer than 65536 bytes"},
  };
  for (const Case& c : cases) {
    const DockLayoutReading reading = ReadDockLayoutLines(c.lines);
    // Only the first 200 characters are printed, since one case is longer than
    // kMaxDockSectionBytes.
    EXPECT_EQ(reading.status, c.status) << c.lines.substr(0, 200);
    EXPECT_NE(reading.problem.find(c.problem), std::string::npos)
        << reading.problem << " / " << c.problem;
    // Old and damaged sections give no layout at all, not even the part that was read before the
    // problem.
    EXPECT_EQ(reading.layout.has_value(), c.status == ReadingStatus::OK);
  }
  // A tree deeper than the node limit is refused before it grows further.
  std::string deep = "Version=1\n";
  // Each round adds two nodes, a split and a pane, so with a limit of 255 the pane of round 128 is
  // the one too many. The names differ so that the rule of one tab per window cannot be the cause,
  // and at about 7 KB the text stays far below the byte limit.
  for (int i = 0; i < kMaxDockNodes; ++i)
    deep += "Split=X 0.5\nPane=0\nTab=w" + std::to_string(i) + "\n";
  deep += "Central=\n";
  EXPECT_NE(ReadDockLayoutLines(deep).problem.find("more than 255 nodes"), std::string::npos);

  // A damaged section loses nothing else of the text.
  const std::string text =
      "[Studio][UX]\ntheme=2\n[DockLayout][0x00000001]\nVersion=1\nTab=A\n"
      "[DockLayout][0x00000002]\nVersion=1\n" +
      good + "[DockLayout][nonsense]\nVersion=1\n";
  EXPECT_EQ(ThemeFromSettingsText(text, GuiTheme::LIGHT), GuiTheme::CLASSIC);
  const auto readings = ReadDockLayoutSections(text);
  // The section with the unreadable name gives no reading, not even a damaged one, as there is no
  // id to file it under.
  ASSERT_EQ(readings.size(), 2u);
  EXPECT_EQ(readings.at(1).status, ReadingStatus::DAMAGED);
  EXPECT_EQ(readings.at(2).status, ReadingStatus::OK);
}

// A name is a lower-case "0x" and exactly eight hex digits, which may be of either case.
TEST(SettingsTextDock, SectionNames) {
  EXPECT_EQ(ParseDockSectionName("0x1234ABCD"), 0x1234ABCDu);
  EXPECT_EQ(ParseDockSectionName("0x0000abcd"), 0xABCDu);
  // Several of these are ten characters long like a good name, so a length check alone does not
  // refuse them. The signs matter because the usual number parsers would accept them.
  for (const char* bad : {"", "0x", "1234ABCD00", "0x1234ABC", "0x1234ABCDE", "0x1234ABCG",
                          "0X1234ABCD", "0x-234ABCD", "0x+234ABCD"}) {
    EXPECT_FALSE(ParseDockSectionName(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace kinevo::studio
