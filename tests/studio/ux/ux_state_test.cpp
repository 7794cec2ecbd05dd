/*
 * Checks the initial values of the UX state, the clamping done by the history setters, and the
 * copying of UTF-8 text into fixed-size buffers. The setters keep the history index between 1
 * minus the size and 0, whichever of the two changes. Text that is too long is cut before the
 * first character that does not fit whole.
 */
#include "studio/ux/ux_state.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "studio/ux/text_buffer.h"

namespace kinevo::studio {
namespace {

TEST(UxState, Defaults) {
  const UxState ux;
  EXPECT_EQ(ux.speed_index, 0);
  EXPECT_TRUE(ux.state.empty());
  EXPECT_EQ(ux.camera_index, -3);
  EXPECT_EQ(ux.key_idx, -1);
  EXPECT_EQ(ux.gizmo_transition.start_time, -1.0);
  EXPECT_EQ(ux.gizmo_transition.target_elevation, 0.0);
  EXPECT_EQ(ux.watch_field_name[0], '\0');
  EXPECT_FALSE(ux.update_threadpool);
  EXPECT_EQ(ux.timeline.history_size, 0);
  EXPECT_FALSE(ux.timeline.dragging);
}

TEST(UxState, HistorySettersClamp) {
  TimelineState t;
  // The size is still 0 here, and then 0 is the only index allowed.
  SetHistoryIndex(t, -4);
  EXPECT_EQ(t.history_index, 0);
  SetHistorySize(t, -5);
  EXPECT_EQ(t.history_size, 0);

  SetHistorySize(t, 10);
  struct {
    int32_t request, stored;
  } cases[] = {{-20, -9}, {3, 0}, {INT_MIN, -9}, {INT_MAX, 0}, {-4, -4}};
  for (const auto& c : cases) {
    SetHistoryIndex(t, c.request);
    EXPECT_EQ(t.history_index, c.stored) << c.request;
  }
  SetHistorySize(t, 3);
  // The last case left the index at -4. Three states allow -2 to 0, so shrinking the history pulls
  // it up to -2.
  EXPECT_EQ(t.history_index, -2);
  SetHistorySize(t, 0);
  EXPECT_EQ(t.history_index, 0);
}

TEST(TextBuffer, CutsAtACharacterBoundary) {
  struct {
    std::string text;
    size_t max_bytes;
    size_t length;
  } cases[] = {
      {"abc", 2, 2},
      {"a\xC3\xA9", 2, 1},  // é would be cut after its first byte
      {"a\xC3\xA9", 3, 3},
      {"\xE2\x82\xAC\xE2\x82\xAC", 5, 3},  // two euro signs, room for one
      {"\xF0\x9F\x98\x80x", 3, 0},         // a four-byte character does not fit
      {"\xC3(", 1, 1},                     // a malformed sequence counts byte by byte
      {"\x80\x80", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8PrefixLength(c.text, c.max_bytes), c.length) << c.text;
  }
}

TEST(TextBuffer, CopiesFormatTextAndStopAtZero) {
  char buffer[8];
  EXPECT_EQ(CopyToTextBuffer("%s%n%x", buffer, sizeof(buffer)), 6u);  // text, not a format
  EXPECT_STREQ(buffer, "%s%n%x");
  // The explicit length keeps the embedded zero and the bytes after it in the string; a plain
  // literal would already end at "ab".
  EXPECT_EQ(CopyToTextBuffer(std::string("ab\0cd", 5), buffer, sizeof(buffer)), 2u);
  EXPECT_STREQ(buffer, "ab");
  // One of the 8 bytes is kept for the terminator, so 7 characters are copied and the result
  // counts only those.
  EXPECT_EQ(CopyToTextBuffer("0123456789", buffer, sizeof(buffer)), 7u);
  EXPECT_STREQ(buffer, "0123456");
}

TEST(UxState, WatchFieldNameKeeps255BytesOfWholeCharacters) {
  UxState ux;
  SetWatchFieldName(ux, std::string(300, 'q'));
  EXPECT_EQ(GetWatchFieldName(ux), std::string(255, 'q'));
  // 127 two-byte characters and a third byte would end inside the 128th character.
  std::string accents;
  for (int i = 0; i < 128; ++i) accents += "\xC3\xA9";
  SetWatchFieldName(ux, "x" + accents);
  // The x takes 1 byte and 127 accents take 254, which fills the 255 exactly.
  EXPECT_EQ(GetWatchFieldName(ux), "x" + accents.substr(0, 254));
  SetWatchFieldName(ux, "");
  EXPECT_EQ(GetWatchFieldName(ux), "");
}

}  // namespace
}  // namespace kinevo::studio
