/*
 * Checks how input snapshots become Dear ImGui events, without a window or a rendered frame. A
 * test builds snapshots and hands them either to ApplyInputRecord with an explicit predecessor or
 * to an InputReplay, which keeps the predecessor itself. The results are compared as text lines
 * read from the context's event queue. The fixture remembers how far that queue was read, so a
 * NewEvents call covers just the steps since the one before it. Display size, framebuffer scale
 * and the Mac mode are checked in the IO fields instead.
 */
#include "studio/web/input_replay.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace kinevo::studio {
namespace {

// Positions in the snapshot's key bitmap. They follow Dear ImGui's named keys counted from Tab, so
// bit 34 comes out as the A key.
constexpr int kTabBit = 0;
constexpr int kLeftShiftBit = 16;
constexpr int kLetterABit = 34;
constexpr int kMouseX1KeyBit = 147;  // Dear ImGui's X1 mouse key: travels as a button instead

// A bare Dear ImGui context whose input queue the test reads as text, one line per event.
class ReplayTest : public ::testing::Test {
 protected:
  // CreateContext puts back a context that was already current, so the new one is selected
  // explicitly.
  ReplayTest() : context_(ImGui::CreateContext()) { ImGui::SetCurrentContext(context_); }
  ~ReplayTest() override { ImGui::DestroyContext(context_); }

  ImGuiIO& io() { return ImGui::GetIO(); }

  // The events queued since the last call.
  std::vector<std::string> NewEvents() {
    std::vector<std::string> out;
    const ImVector<ImGuiInputEvent>& queue = context_->InputEventsQueue;
    // Reading removes nothing from the queue. The index stays valid because no test starts a
    // frame, which would take events out.
    for (; seen_ < queue.Size; ++seen_) out.push_back(Describe(queue[seen_]));
    return out;
  }

  // The %g format keeps six significant digits, so expected strings are rounded: 1000000 reads as
  // 1e+06 and -FLT_MAX as -3.40282e+38.
  static std::string Describe(const ImGuiInputEvent& e) {
    char text[128];
    switch (e.Type) {
      case ImGuiInputEventType_Key:
        std::snprintf(text, sizeof(text), "key %s %s %g", ImGui::GetKeyName(e.Key.Key),
                      e.Key.Down ? "down" : "up", e.Key.AnalogValue);
        break;
      case ImGuiInputEventType_MouseButton:
        std::snprintf(text, sizeof(text), "button %d %s", e.MouseButton.Button,
                      e.MouseButton.Down ? "down" : "up");
        break;
      case ImGuiInputEventType_MouseWheel:
        std::snprintf(text, sizeof(text), "wheel %g %g", e.MouseWheel.WheelX, e.MouseWheel.WheelY);
        break;
      case ImGuiInputEventType_MousePos:
        // Both coordinates must hold -FLT_MAX. A position with just one of them prints as numbers,
        // which the far-position test relies on.
        if (e.MousePos.PosX == -FLT_MAX && e.MousePos.PosY == -FLT_MAX) return "mouse gone";
        std::snprintf(text, sizeof(text), "mouse %g %g", e.MousePos.PosX, e.MousePos.PosY);
        break;
      case ImGuiInputEventType_Text:
        std::snprintf(text, sizeof(text), "char %u", e.Text.Char);
        break;
      default:
        std::snprintf(text, sizeof(text), "event %d", static_cast<int>(e.Type));
    }
    return text;
  }

  static InputSnapshot At(float x, float y) {
    InputSnapshot s;
    s.mouse_x = x;
    s.mouse_y = y;
    return s;
  }

 private:
  ImGuiContext* context_;
  int seen_ = 0;
};

using Events = std::vector<std::string>;

TEST_F(ReplayTest, KeysPressAndReleaseOnChangesOnly) {
  InputSnapshot tab;
  tab.SetKeyBit(kTabBit, true);
  // With no previous snapshot, a held key counts as newly pressed.
  ApplyInputRecord(io(), nullptr, tab);
  EXPECT_EQ(NewEvents(), Events{"key Tab down 1"});
  ApplyInputRecord(io(), &tab, tab);
  EXPECT_EQ(NewEvents(), Events{});

  InputSnapshot none;
  ApplyInputRecord(io(), &tab, none);
  EXPECT_EQ(NewEvents(), Events{"key Tab up 0"});

  // The mouse keys of the bitmap, bits past the modifiers and the button bits past 4 are ignored.
  InputSnapshot ignored;
  ignored.SetKeyBit(kMouseX1KeyBit, true);
  ignored.SetKeyBit(200, true);
  ignored.SetKeyBit(255, true);
  // The mask clears bits 0 to 4, the five mouse buttons, and sets the rest.
  ignored.buttons = 0xFFFFFFE0u;
  ApplyInputRecord(io(), nullptr, ignored);
  ApplyInputRecord(io(), &none, ignored);
  EXPECT_EQ(NewEvents(), Events{});
}

TEST_F(ReplayTest, EventsFollowTheOrderKeysModifiersButtonsWheelCharacters) {
  InputSnapshot previous;
  previous.wheel_y = 2;
  InputSnapshot current = previous;
  // A is set before Tab and Super before Ctrl, yet the events come out the other way round: the
  // order of the setter calls plays no part.
  current.SetKeyBit(kLetterABit, true);
  current.SetKeyBit(kTabBit, true);
  current.SetKeyBit(kInputModSuperBit, true);
  current.SetKeyBit(kInputModCtrlBit, true);
  current.buttons = 0b10011;  // left, right and the second extra button
  current.wheel_x = -0.5f;
  current.wheel_y = 3;
  // The zero yields no event, and 0x1F600 arrives whole as 128512, not as two surrogates.
  current.chars = {0x41, 0, 0x1F600, 0x42};
  current.char_count = 3;  // the fourth is not counted
  ApplyInputRecord(io(), &previous, current);
  // Wheel totals turn into differences: y goes from 2 to 3 and so moves by 1. The parentheses
  // around the list keep the macro from splitting it at its commas.
  EXPECT_EQ(NewEvents(), (Events{"key Tab down 1", "key A down 1", "key ModCtrl down 1",
                                 "key ModSuper down 1", "button 0 down", "button 1 down",
                                 "button 4 down", "wheel -0.5 1", "char 65", "char 128512"}));
}

TEST_F(ReplayTest, WheelMovesOnlyAgainstAPreviousSnapshotAndStaysFinite) {
  InputSnapshot first;
  first.wheel_x = 7;
  first.wheel_y = -4;
  ApplyInputRecord(io(), nullptr, first);
  EXPECT_EQ(NewEvents(), Events{});  // totals taken as they are

  InputSnapshot up = first;
  up.wheel_y += 1;
  ApplyInputRecord(io(), &first, up);
  EXPECT_EQ(NewEvents(), Events{"wheel 0 1"});

  // Totals far apart (up to the ends of the float range, whose difference is not even finite)
  // move the wheel by a bounded amount that scrolling can take.
  InputSnapshot low;
  // The x difference is -1e7 and the y difference overflows to infinity; each is cut to 1000 in
  // its own direction.
  low.wheel_x = 5e6f;
  low.wheel_y = -FLT_MAX;
  InputSnapshot high;
  high.wheel_x = -5e6f;
  high.wheel_y = FLT_MAX;
  ApplyInputRecord(io(), &low, high);
  EXPECT_EQ(NewEvents(), Events{"wheel -1000 1000"});
}

TEST_F(ReplayTest, FarMousePositionsStayWhereDearImGuiCanFloorThem) {
  InputReplay replay;
  // Dear ImGui floors positions through an int, and converting a float outside int's range is
  // undefined in C++. Coordinates are therefore held within a million either way.
  replay.Replay(io(), At(1e30f, -1e30f));
  replay.Replay(io(), At(kInputNoMouse, 7));  // the no-mouse value passes unchanged
  EXPECT_EQ(NewEvents(), (Events{"mouse 1e+06 -1e+06", "mouse -3.40282e+38 7"}));
}

TEST(FramebufferScaleTest, RatioClampedToAHundredthGrid) {
  struct Case {
    float ratio;
    std::optional<float> scale;
  };
  // Ratios round to the nearest hundredth and then stay within 0.5 to 4. 1.125 is exact in binary,
  // so it shows that a half rounds up to 1.13. Zero, negative and non-finite ratios give no scale
  // at all.
  const Case cases[] = {
      {1.234f, 1.23f},       {1.125f, 1.13f},     {0.3f, 0.5f},
      {10.0f, 4.0f},         {2.0f, 2.0f},        {0.0f, std::nullopt},
      {-1.0f, std::nullopt}, {NAN, std::nullopt}, {INFINITY, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    const std::optional<float> scale = FramebufferScaleFor(c.ratio);
    // A mismatch ends the test here, so the expected value is not dereferenced below while empty.
    ASSERT_EQ(scale.has_value(), c.scale.has_value());
    if (scale) {
      EXPECT_FLOAT_EQ(*scale, *c.scale);
    }
  }
}

TEST_F(ReplayTest, SnapshotSetsDisplaySizeScaleAndMouse) {
  InputReplay replay;
  io().DisplaySize = ImVec2(1400, 720);
  io().DisplayFramebufferScale = ImVec2(1, 1);

  InputSnapshot half = At(10, 20);
  // One zero side is enough to keep the old size: the height of 800 is not taken either, while the
  // pixel ratio still applies.
  half.viewport_w = 0;
  half.viewport_h = 800;
  half.pixel_ratio = 1.125f;
  replay.Replay(io(), half);
  EXPECT_EQ(io().DisplaySize.x, 1400);
  EXPECT_EQ(io().DisplaySize.y, 720);
  EXPECT_FLOAT_EQ(io().DisplayFramebufferScale.x, 1.13f);
  EXPECT_FLOAT_EQ(io().DisplayFramebufferScale.y, 1.13f);

  InputSnapshot sized = At(11, 21);
  sized.viewport_w = 1024;
  sized.viewport_h = 768;
  sized.pixel_ratio = 1.0e-30f;  // tiny but positive: the smallest scale
  replay.Replay(io(), sized);
  EXPECT_EQ(io().DisplaySize.x, 1024);
  EXPECT_EQ(io().DisplaySize.y, 768);
  EXPECT_FLOAT_EQ(io().DisplayFramebufferScale.x, 0.5f);
  EXPECT_EQ(NewEvents(), (Events{"mouse 10 20", "mouse 11 21"}));
}

TEST_F(ReplayTest, MacKeysSwitchReleasesHeldKeysFirst) {
  InputReplay replay;
  InputSnapshot shift = At(5, 5);
  shift.SetKeyBit(kInputModShiftBit, true);
  shift.SetKeyBit(kLeftShiftBit, true);
  replay.Replay(io(), shift);
  EXPECT_EQ(NewEvents(), (Events{"mouse 5 5", "key LeftShift down 1", "key ModShift down 1"}));

  InputSnapshot mac = shift;
  // Just the flag differs from the snapshot before, so the events that follow come from the mode
  // switch alone.
  mac.flags = kInputFlagMacOSKeys;
  replay.Replay(io(), mac);
  EXPECT_TRUE(io().ConfigMacOSXBehaviors);
  // The release forgets the previous snapshot, so the unchanged mouse position and both Shift bits
  // are sent again after it. Without the release, keys pressed under one mode could be let go
  // under the other, where Dear ImGui may treat modifiers differently.
  EXPECT_EQ(NewEvents(), (Events{"key LeftShift up 0", "key ModShift up 0", "mouse gone",
                                 "mouse 5 5", "key LeftShift down 1", "key ModShift down 1"}));

  replay.Replay(io(), mac);  // same mode: nothing new
  EXPECT_EQ(NewEvents(), Events{});
}

TEST_F(ReplayTest, ReleaseLetsGoOfEverythingWithoutMovingTheWheel) {
  InputReplay replay;
  replay.Release(io());  // nothing replayed yet: nothing to release
  EXPECT_EQ(NewEvents(), Events{});

  InputSnapshot held = At(1, 2);
  held.SetKeyBit(kLetterABit, true);
  held.SetKeyBit(kInputModCtrlBit, true);
  held.buttons = 0b100;
  held.wheel_y = 9;
  replay.Replay(io(), held);
  // Drops the press events, so that the next check sees just what Release adds.
  NewEvents();

  replay.Release(io());
  EXPECT_FALSE(replay.has_previous());
  EXPECT_EQ(NewEvents(), (Events{"key A up 0", "key ModCtrl up 0", "button 2 up", "mouse gone"}));

  // The next session's first snapshot starts from nothing, its wheel totals without a movement.
  InputSnapshot next = held;
  // Against the forgotten total of 9 this would scroll by 91; no wheel event may appear.
  next.wheel_y = 100;
  replay.Replay(io(), next);
  EXPECT_EQ(NewEvents(),
            (Events{"mouse 1 2", "key A down 1", "key ModCtrl down 1", "button 2 down"}));
}

TEST_F(ReplayTest, SnapshotsOfOneFrameReplayInOrder) {
  InputReplay replay;
  InputSnapshot up = At(3, 3);
  InputSnapshot down = up;
  down.SetKeyBit(kTabBit, true);
  // No frame runs between the three snapshots, so a short release must survive as its own pair of
  // events instead of merging into one long press.
  for (const InputSnapshot& s : {down, up, down}) replay.Replay(io(), s);
  EXPECT_EQ(NewEvents(), (Events{"mouse 3 3", "key Tab down 1", "key Tab up 0", "key Tab down 1"}));
}

}  // namespace
}  // namespace kinevo::studio
