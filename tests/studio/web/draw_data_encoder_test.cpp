/*
 * Checks how Dear ImGui draw data becomes a FrameRecord: one keyed entry for each draw list,
 * holding its encoded geometry and drawable commands. Lists stands in for a rendered frame,
 * Command fills single draw commands, and the tests read the result back with DecodeDrawListRecord
 * or at fixed byte offsets. No Dear ImGui context is created, because the buffers are filled by
 * hand. The last test covers draw data that is null or not valid.
 */
#include "studio/web/draw_data_encoder.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <vector>

#include "studio/web/byte_order.h"
#include "studio/web/draw_list_record.h"
#include "studio/web/frame_command.h"

namespace kinevo::studio {
namespace {

constexpr uint64_t kFnvEmpty = 0xcbf29ce484222325ull;   // FNV-1a 64 of ""
constexpr uint64_t kFnvA = 0xaf63dc4c8601ec8cull;       // of "a"
constexpr uint64_t kFnvFoobar = 0x85944171f73967e8ull;  // of "foobar"

// The tests need just a non-null function pointer to mark a command as a callback.
void NoCallback(const ImDrawList*, const ImDrawCmd*) {}

// Draw lists built by hand, as Dear ImGui leaves them after rendering.
struct Lists {
  // Owns the draw lists; data.CmdLists holds raw pointers to them. Holding each by unique_ptr
  // keeps those pointers valid when this vector grows.
  std::vector<std::unique_ptr<ImDrawList>> lists;
  ImDrawData data;

  // The list is made without shared data, so fill its buffers directly instead of calling its
  // drawing methods. The owner pointer is stored, not its text, so it has to outlive the list;
  // string literals do.
  ImDrawList& Add(const char* owner) {
    lists.push_back(std::make_unique<ImDrawList>(nullptr));
    lists.back()->_OwnerName = owner;
    data.CmdLists.push_back(lists.back().get());
    return *lists.back();
  }
  Lists() {
    data.Valid = true;
    data.DisplayPos = ImVec2(10, 20);
    data.DisplaySize = ImVec2(640, 480);
  }
};

ImDrawCmd Command(ImTextureData* texture, ImTextureID bare_id, unsigned vtx, unsigned idx,
                  unsigned count) {
  ImDrawCmd cmd;
  cmd.ClipRect = ImVec4(1, 2, 3, 4);
  cmd.TexRef._TexData = texture;
  // A texture reference holds either texture data or a bare id, so the id is set to invalid when
  // there is texture data, whose TexID then counts.
  cmd.TexRef._TexID = texture ? ImTextureID_Invalid : bare_id;
  cmd.VtxOffset = vtx;
  cmd.IdxOffset = idx;
  cmd.ElemCount = count;
  return cmd;
}

TEST(DrawDataEncoderTest, KeysComeFromOwnerNamesAndStayUniqueInAFrame) {
  EXPECT_EQ(DrawListNameKey(""), kFnvEmpty);
  EXPECT_EQ(DrawListNameKey("a"), kFnvA);
  EXPECT_EQ(DrawListNameKey("foobar"), kFnvFoobar);

  Lists l;
  for (const char* name : std::vector<const char*>{"a", nullptr, "a", nullptr, "", "foobar"}) {
    l.Add(name);
  }
  l.data.CmdLists.push_back(nullptr);  // skipped
  FrameRecord record;
  EncodeDrawData(&l.data, 3, record);
  std::vector<uint64_t> keys;
  for (const DrawListEntry& e : record.lists) keys.push_back(e.key);
  // The second "a" takes the hash plus one, and the two nameless lists take 1 and 2, so no key
  // repeats within the frame. Seven pointers went in and six keys come out, as the null list gets
  // no entry.
  EXPECT_EQ(keys, (std::vector<uint64_t>{kFnvA, 1, kFnvA + 1, 2, kFnvEmpty, kFnvFoobar}));
  EXPECT_EQ(record.mouse_cursor, 3);
  EXPECT_EQ(record.display_x, 10);
  EXPECT_EQ(record.display_h, 480);
  // A list without vertices is the bare header.
  EXPECT_EQ(record.lists[0].record.size(), kDrawListHeaderSize);
}

TEST(DrawDataEncoderTest, RecordCarriesGeometryAndOnlyDrawableCommands) {
  ImTextureData texture;
  texture.TexID = 7;
  Lists l;
  ImDrawList& list = l.Add("w");
  list.VtxBuffer.push_back({ImVec2(100, 50), ImVec2(0.5f, 1), 0xFF00FF00});
  // 8192 px right gives 8192 * 4 + 32768 = 65536, one too many for 16 bits, so x is clamped to
  // 65535; 8192 px up gives exactly 0.
  list.VtxBuffer.push_back({ImVec2(100 + 8192, 50 - 8192), ImVec2(0, 0), 0x12345678});
  list.VtxBuffer.push_back({ImVec2(100.25f, 49.75f), ImVec2(2, -1), 0});
  for (ImDrawIdx i : {0, 1, 2, 2, 1, 0}) list.IdxBuffer.push_back(i);
  list.CmdBuffer.push_back(Command(&texture, 0, 0, 0, 3));
  ImDrawCmd callback = Command(&texture, 0, 0, 3, 0);
  callback.UserCallback = &NoCallback;
  list.CmdBuffer.push_back(callback);
  list.CmdBuffer.push_back(Command(nullptr, 65536, 0, 3, 3));  // an image id nothing resolved
  // A vertex offset of 70000 does not fit in 16 bits. The command keeps it whole, while the
  // indices stay 16-bit.
  list.CmdBuffer.push_back(Command(&texture, 0, 70000, 3, 3));

  FrameRecord record;
  EncodeDrawData(&l.data, 0, record);
  ASSERT_EQ(record.lists.size(), 1u);
  const DrawListContents c = DecodeDrawListRecord(record.lists[0].record);
  EXPECT_EQ(record.lists[0].record.size(), DrawListRecordSize(3, 6, 2));
  EXPECT_EQ(c.origin_x, 100);
  EXPECT_EQ(c.origin_y, 50);
  EXPECT_EQ(c.vertices, (std::vector<WireVertex>{{0xFF00FF00, 32768, 32768, 32768, 65535},
                                                 {0x12345678, 65535, 0, 0, 0},
                                                 {0, 32769, 32767, 65535, 0}}));
  EXPECT_EQ(c.indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));
  ASSERT_EQ(c.commands.size(), 2u);
  // Clip rectangles go out as they came in, not shifted by the display position (10, 20).
  EXPECT_EQ(c.commands[0], (DrawCommand{7, 0, 0, 3, {1, 2, 3, 4}}));
  EXPECT_EQ(c.commands[1], (DrawCommand{7, 70000, 3, 3, {1, 2, 3, 4}}));
}

TEST(DrawDataEncoderTest, CallbackOnlyListHasNoCommandSection) {
  Lists l;
  ImDrawList& list = l.Add("w");
  list.VtxBuffer.push_back({ImVec2(1, 1), ImVec2(0, 0), 0});
  ImDrawCmd callback;
  callback.UserCallback = &NoCallback;
  list.CmdBuffer.push_back(callback);
  FrameRecord record;
  EncodeDrawData(&l.data, 0, record);
  // One vertex takes 12 bytes, padded to 16. The command count, at byte 16 of the header, must not
  // include the dropped callback.
  EXPECT_EQ(record.lists[0].record.size(), kDrawListHeaderSize + 16);
  EXPECT_EQ(wire::GetU32(record.lists[0].record.data() + 16), 0u);
}

TEST(DrawDataEncoderTest, NoValidDrawDataGivesAnEmptyFrame) {
  Lists l;
  l.Add("w");
  l.data.Valid = false;
  for (const ImDrawData* data :
       {static_cast<const ImDrawData*>(nullptr), static_cast<const ImDrawData*>(&l.data)}) {
    FrameRecord record;
    // The record starts with an entry from earlier use; encoding must clear it even when there is
    // nothing to draw.
    record.lists.push_back({5, {1, 2, 3}});
    EncodeDrawData(data, -1, record);
    EXPECT_TRUE(record.lists.empty());
    EXPECT_EQ(record.display_w, 0);
    const std::vector<uint8_t> message = EncodeFrameMessage(record, 1, nullptr);
    ASSERT_EQ(message.size(), kFrameHeaderSize);
    EXPECT_EQ(static_cast<int32_t>(wire::GetU32(message.data() + 16)), -1);
    EXPECT_EQ(wire::GetU32(message.data() + 20), 0u);
    EXPECT_EQ(wire::GetF32(message.data() + 24), 0);
    EXPECT_EQ(wire::GetF32(message.data() + 36), 0);
  }
}

}  // namespace
}  // namespace kinevo::studio
