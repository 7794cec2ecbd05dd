/*
 * Checks the frame command that carries draw list records, either whole or as a delta against an
 * earlier frame. A message is a 40-byte header followed by one entry per list, and each entry has
 * a 16-byte header with key, raw length and payload length. In a delta the payload is made of runs
 * counted in 8-byte words: how many to copy from the base record with the same key, then how many
 * follow literally. The tests pin these bytes, the size limit and the refusals, then send 200
 * random frames through encoder and decoder, where both sides must hold the same previous frame.
 */
#include "studio/web/frame_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "studio/web/byte_order.h"
#include "studio/web/draw_list_record.h"
#include "studio/web/ui_protocol.h"

namespace kinevo::studio {
namespace {

using Bytes = std::vector<uint8_t>;

// Makes a valid record whose length depends on the vertex count. Even with no vertices it holds
// one command, so Record(0) is 24 + 40 = 64 bytes and Record(4) is 24 + 48 + 8 + 40 = 120.
Bytes Record(size_t vertices, uint32_t colour = 0xffffffff) {
  std::vector<DrawVertex> v(vertices);
  for (size_t i = 0; i < vertices; ++i) v[i] = {float(i), float(2 * i), 0.5f, 0.25f, colour};
  std::vector<uint16_t> idx(vertices);
  for (size_t i = 0; i < vertices; ++i) idx[i] = static_cast<uint16_t>(i);
  const DrawCommand cmd{1, 0, 0, static_cast<uint32_t>(vertices), {0, 0, 100, 100}};
  return EncodeDrawListRecord(v, idx, {&cmd, 1});
}

FrameRecord Frame(std::vector<DrawListEntry> lists) {
  FrameRecord f;
  f.mouse_cursor = 2;
  f.display_w = 1400;
  f.display_h = 720;
  f.lists = std::move(lists);
  return f;
}

// The entries of a frame command: key and payload of each.
std::vector<std::pair<uint64_t, Bytes>> Entries(const Bytes& message) {
  // Trusts the count and lengths in the message, so pass it only what the encoder has just
  // written. In a delta the second member is the coded runs, not the record.
  std::vector<std::pair<uint64_t, Bytes>> out;
  size_t at = kFrameHeaderSize;
  for (uint32_t i = 0; i < wire::GetU32(&message[20]); ++i) {
    const uint32_t length = wire::GetU32(&message[at + 12]);
    out.emplace_back(wire::GetU64(&message[at]),
                     Bytes(message.begin() + at + 16, message.begin() + at + 16 + length));
    at += 16 + length;
  }
  return out;
}

TEST(FrameCommandTest, FrameWithoutDrawDataIsTheHeaderAlone) {
  FrameRecord empty;
  empty.mouse_cursor = -1;
  const Bytes message = EncodeFrameMessage(empty, 1, nullptr);
  // The fields are little-endian: size 40, flags 0, the bytes 4 and 1, then the 64-bit frame index
  // 1.
  const Bytes golden = {40, 0, 0, 0, 0, 0, 4, 1,  1, 0, 0, 0, 0, 0, 0, 0,
                        0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0,  // cursor -1, no lists
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(message, golden);
}

TEST(FrameCommandTest, FullFrameCarriesEveryRecordAsItIs) {
  FrameRecord frame = Frame({{11, Record(3)}, {12, Record(0)}, {13, Record(7)}});
  frame.display_x = -16.5f;
  frame.display_y = 32.0f;
  const Bytes message = EncodeFrameMessage(frame, 5, nullptr);
  // With records of 112, 64 and 168 bytes the message comes to 40 + 3 * 16 + 344 = 432.
  size_t expected = 40;
  for (const auto& list : frame.lists) expected += 16 + list.record.size();
  ASSERT_EQ(message.size(), expected);
  EXPECT_EQ(wire::GetU32(&message[0]), expected);
  EXPECT_EQ(wire::GetU16(&message[4]), 0u);
  EXPECT_EQ(wire::GetU64(&message[8]), 5u);
  EXPECT_EQ(wire::GetU32(&message[16]), 2u);
  EXPECT_EQ(wire::GetU32(&message[20]), 3u);
  EXPECT_EQ(wire::GetF32(&message[24]), -16.5f);
  EXPECT_EQ(wire::GetF32(&message[28]), 32.0f);
  EXPECT_EQ(wire::GetF32(&message[32]), 1400.0f);
  EXPECT_EQ(wire::GetF32(&message[36]), 720.0f);
  const auto entries = Entries(message);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].first, frame.lists[i].key);
    EXPECT_EQ(entries[i].second, frame.lists[i].record);
  }
}

TEST(FrameCommandTest, DeltaFrameFindsEachBaseByKey) {
  // The records are 120, 144 and 152 bytes long, which is 15, 18 and 19 words. The different
  // lengths make a base looked up by position instead of by key show up.
  const FrameRecord base = Frame({{1, Record(4)}, {2, Record(5)}, {3, Record(6)}});
  // List 3 moved to the front, list 2 closed, list 4 opened, list 1 is unchanged.
  const FrameRecord next = Frame({{3, Record(6)}, {1, Record(4)}, {4, Record(2)}});
  const Bytes message = EncodeFrameMessage(next, 2, &base);
  EXPECT_EQ(wire::GetU16(&message[4]), kFrameFlagDelta);
  const auto entries = Entries(message);
  ASSERT_EQ(entries.size(), 3u);
  // Each entry header holds the raw length at 8 and the payload length at 12.
  EXPECT_EQ(wire::GetU64(&message[40]), 3u);
  EXPECT_EQ(wire::GetU32(&message[48]), next.lists[0].record.size());
  EXPECT_EQ(wire::GetU32(&message[52]), 8u);
  // Unchanged lists, even moved ones, are one run {N, 0}.
  for (size_t i : {0, 1}) {
    ASSERT_EQ(entries[i].second.size(), 8u);
    EXPECT_EQ(wire::GetU32(&entries[i].second[0]), next.lists[i].record.size() / 8);
    EXPECT_EQ(wire::GetU32(&entries[i].second[4]), 0u);
  }
  // The new window is {0, N} and all its words.
  EXPECT_EQ(wire::GetU32(&entries[2].second[0]), 0u);
  EXPECT_EQ(wire::GetU32(&entries[2].second[4]), next.lists[2].record.size() / 8);
  // The two unchanged lists cost a 16-byte entry header and an 8-byte run each. The new one adds
  // 16 + 8 + 96, so the message is 208 bytes.
  EXPECT_EQ(message.size(), 40u + 24 + 24 + 16 + 8 + next.lists[2].record.size());

  // List 2 is simply absent from the message, and that alone closes it; the order of the entries
  // gives the draw order.
  const DecodedFrame decoded = DecodeFrameMessage(message, &base);
  EXPECT_TRUE(decoded.delta);
  EXPECT_EQ(decoded.frame_index, 2u);
  EXPECT_EQ(decoded.frame, next);
}

TEST(FrameCommandTest, FramesOverSixteenMebibytesAreNotSent) {
  const size_t limit = kUiMaxMessageSize;
  // Header and raw record together are 8 bytes over the limit. The encoder reports a frame it will
  // not send by returning an empty message, so a caller must test for that.
  FrameRecord frame = Frame({{1, Bytes(limit - 40 + 8)}});
  EXPECT_TRUE(EncodeFrameMessage(frame, 1, nullptr).empty());
  const FrameRecord empty_base;
  EXPECT_TRUE(EncodeFrameMessage(frame, 1, &empty_base).empty()) << "a delta counts its raw size";
  // The raw lists fit, but the entry header pushes the coded command over the limit.
  frame.lists[0].record.resize(limit - 40);
  EXPECT_TRUE(EncodeFrameMessage(frame, 1, nullptr).empty());
  // Against an equal base the same frame codes small.
  EXPECT_EQ(EncodeFrameMessage(frame, 1, &frame).size(), 40u + 24);
}

TEST(FrameCommandTest, DecoderRefusesBrokenMessages) {
  const FrameRecord base = Frame({{1, Record(4)}});
  const Bytes full = EncodeFrameMessage(Frame({{1, Record(4)}, {2, Record(1)}}), 3, nullptr);
  const Bytes delta = EncodeFrameMessage(Frame({{1, Record(5)}}), 4, &base);
  // Takes the message by value, so the good one stays intact for the next case.
  auto changed = [](Bytes b, size_t at, uint32_t v) {
    wire::PutU32(&b[at], v);
    return b;
  };
  Bytes duplicate = full;
  // The second entry starts at 40 + 16 + 120 = 176; giving it key 1 repeats the key of the first.
  wire::PutU64(&duplicate[40 + 16 + Record(4).size()], 1);
  Bytes zero_key = full;
  wire::PutU64(&zero_key[40], 0);
  Bytes trailing = full;
  trailing.push_back(0);
  // The size field is raised to match, otherwise the size check would refuse the message before
  // the leftover byte was noticed.
  wire::PutU32(&trailing[0], static_cast<uint32_t>(trailing.size()));

  // Each case spoils one thing in a good message. The word at byte 4 joins the flags in its low
  // half with the kind in the third byte, so 0x01050000 changes the kind and 0x01040002 sets
  // another flag bit. A payload length of 0xfffffff0 plus the 16-byte entry header would wrap to 0
  // in 32 bits, so the bounds check must not add them that way.
  const std::vector<std::pair<const char*, Bytes>> broken = {
      {"truncated header", Bytes(full.begin(), full.begin() + 39)},
      {"size field", changed(full, 0, static_cast<uint32_t>(full.size() + 1))},
      {"kind", changed(full, 4, 0x01050000)},
      {"flags", changed(full, 4, 0x01040002)},
      {"list count beyond the message", changed(full, 20, 0xffffffff)},
      {"list count one too many", changed(full, 20, 3)},
      {"payload beyond the message", changed(full, 52, 0xfffffff0)},
      {"payload shorter than the record",
       changed(full, 52, static_cast<uint32_t>(Record(4).size() - 8))},
      {"record not in words", changed(full, 48, static_cast<uint32_t>(Record(4).size() - 4))},
      {"duplicate key", duplicate},
      {"zero key", zero_key},
      {"trailing bytes", trailing},
      // The display rectangle is finite, like every float the input parser takes.
      {"NaN display x", changed(full, 24, 0x7fc00000)},
      {"infinite display y", changed(full, 28, 0x7f800000)},
      {"NaN display width", changed(full, 32, 0xffc00001)},
      {"negative infinite display height", changed(full, 36, 0xff800000)},
  };
  for (const auto& [name, bytes] : broken) {
    EXPECT_THROW(DecodeFrameMessage(bytes, nullptr), WireFormatError) << name;
  }
  // The unspoiled message decodes, which shows that the refusals above come from the edits.
  EXPECT_NO_THROW(DecodeFrameMessage(full, nullptr));
  EXPECT_THROW(DecodeFrameMessage(delta, nullptr), WireFormatError) << "delta without base";
  EXPECT_NO_THROW(DecodeFrameMessage(delta, &base));
  // Decoded against the wrong base, the runs no longer fit.
  const FrameRecord wrong_base = Frame({{1, Bytes{}}});
  EXPECT_THROW(DecodeFrameMessage(delta, &wrong_base), WireFormatError);
}

// Random draw lists that live over many frames: most stay, some change a little, some grow or
// shrink, some close and new ones open, and the draw order sometimes changes.
class RandomInterface {
 public:
  // The unquantised source of one draw list, kept so that a test can compare it with what was
  // decoded.
  struct Window {
    std::vector<DrawVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<DrawCommand> commands;
  };

  explicit RandomInterface(uint32_t seed) : rng_(seed) {}

  // Shows the window as the latest NextFrame left it. Look it up before the next call, which may
  // change or erase it; an unknown key throws.
  const Window& window(uint64_t key) const { return windows_.at(key); }

  // Closes each window with a chance of 10 in 100, changes 40 in 100 of the survivors, then opens
  // new ones until there are three and sometimes more. The records are encoded last, so they match
  // what window() returns afterwards.
  FrameRecord NextFrame() {
    std::uniform_int_distribution<int> percent(0, 99);
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (percent(rng_) < 10) {
        // erase returns the next element, so this path must skip the increment below.
        it = windows_.erase(it);
        continue;
      }
      if (percent(rng_) < 40) Mutate(it->second);
      ++it;
    }
    while (windows_.size() < 3 || percent(rng_) < 15) windows_[next_key_++] = NewWindow();
    std::vector<uint64_t> order;
    for (const auto& [key, window] : windows_) order.push_back(key);
    // The map yields keys in rising order; shuffling them makes the delta coder find bases for
    // lists that have moved.
    if (percent(rng_) < 30) std::shuffle(order.begin(), order.end(), rng_);

    FrameRecord frame;
    frame.mouse_cursor = std::uniform_int_distribution<int>(-1, 8)(rng_);
    frame.display_w = 1400;
    frame.display_h = 720;
    for (uint64_t key : order) {
      const Window& w = windows_[key];
      frame.lists.push_back({key, EncodeDrawListRecord(w.vertices, w.indices, w.commands)});
    }
    return frame;
  }

 private:
  // Positions lie close enough together to stay inside the 8192 px range, while texture
  // coordinates go a little outside 0 to 1, so their clamping is exercised.
  DrawVertex RandomVertex() {
    std::uniform_real_distribution<float> pos(-100.0f, 2000.0f);
    std::uniform_real_distribution<float> uv(-0.1f, 1.1f);
    return {pos(rng_), pos(rng_), uv(rng_), uv(rng_), static_cast<uint32_t>(rng_())};
  }

  // Offsets and counts may point past the window's buffers, which does no harm as nothing is
  // drawn. The + 1 allows an offset at the end and avoids a modulo by zero for a window without
  // vertices.
  DrawCommand RandomCommand(size_t vertex_count) {
    std::uniform_real_distribution<float> clip(0.0f, 1400.0f);
    return {rng_() % 4 + 1, static_cast<uint32_t>(rng_() % (vertex_count + 1)),
            static_cast<uint32_t>(rng_() % 64), static_cast<uint32_t>(rng_() % 64),
            {clip(rng_), clip(rng_), clip(rng_), clip(rng_)}};
  }

  Window NewWindow() {
    Window w;
    const size_t v = rng_() % 60;  // some windows draw nothing
    for (size_t i = 0; i < v; ++i) w.vertices.push_back(RandomVertex());
    const size_t n = rng_() % 90;
    // Indices are random 16-bit values and need not name an existing vertex; they only have to
    // come back unchanged.
    for (size_t i = 0; i < n; ++i) w.indices.push_back(static_cast<uint16_t>(rng_()));
    const size_t c = rng_() % 5;
    for (size_t i = 0; i < c; ++i) w.commands.push_back(RandomCommand(v));
    return w;
  }

  void Mutate(Window& w) {
    switch (rng_() % 5) {
      case 0:  // a colour or a position changes
        // When vertex 0 is the one replaced, the origin changes and with it the quantised position
        // of the others.
        if (!w.vertices.empty()) w.vertices[rng_() % w.vertices.size()] = RandomVertex();
        break;
      case 1:  // the window grows
        // Six vertices add 72 bytes, so the index and command sections move 9 words further into
        // the record.
        for (int i = 0; i < 6; ++i) w.vertices.push_back(RandomVertex());
        for (int i = 0; i < 9; ++i) w.indices.push_back(static_cast<uint16_t>(rng_()));
        w.commands.push_back(RandomCommand(w.vertices.size()));
        break;
      case 2:  // the window shrinks
        // The commands stay, so repeated shrinking can leave a window with commands but no
        // vertices.
        w.vertices.resize(w.vertices.size() / 2);
        w.indices.resize(w.indices.size() / 3);
        break;
      case 3:  // the whole window moves, so every vertex changes with the origin
        // Quantised positions are relative to the first vertex, so they stay nearly the same here,
        // and the change is mainly in the header's origin.
        for (DrawVertex& v : w.vertices) v.x += 3.0f;
        break;
      default:  // one command's clip rectangle changes
        if (!w.commands.empty()) w.commands.back().clip[2] += 1.0f;
        break;
    }
  }

  std::mt19937 rng_;
  std::map<uint64_t, Window> windows_;
  // Keys are not reused, so a new window cannot pick up a closed one's base. They start at 1
  // because the decoder refuses key 0.
  uint64_t next_key_ = 1;
};

TEST(FrameCommandTest, RandomFramesRoundTripThroughEncodeAndDecode) {
  RandomInterface ui(20261214);
  // The two sides keep separate copies: the encoder's base is the original frame and the decoder's
  // is its own rebuilt one, as it would be across a connection.
  FrameRecord viewer_last;    // the frame the viewer handed out before
  FrameRecord browser_last;   // the frame the browser rebuilt before
  size_t delta_bytes = 0, full_bytes = 0;
  for (uint64_t index = 1; index <= 200; ++index) {
    const FrameRecord frame = ui.NextFrame();
    // Frames 1, 37, 74, 111, 148 and 185 go out whole and the other 194 as deltas.
    const bool full = index == 1 || index % 37 == 0;
    const Bytes message = EncodeFrameMessage(frame, index, full ? nullptr : &viewer_last);
    ASSERT_FALSE(message.empty());
    const DecodedFrame decoded = DecodeFrameMessage(message, full ? nullptr : &browser_last);
    ASSERT_EQ(decoded.frame_index, index);
    ASSERT_EQ(decoded.delta, !full);
    ASSERT_EQ(decoded.frame, frame) << "frame " << index;
    // Each rebuilt record holds the quantised form of its window's vertices.
    for (const DrawListEntry& entry : decoded.frame.lists) {
      const auto& window = ui.window(entry.key);
      const DrawListContents contents = DecodeDrawListRecord(entry.record);
      ASSERT_EQ(contents.vertices.size(), window.vertices.size());
      ASSERT_EQ(contents.indices, window.indices);
      ASSERT_EQ(contents.commands, window.commands);
      for (size_t i = 0; i < window.vertices.size(); ++i) {
        const DrawVertex& v = window.vertices[i];
        // Quantising loses precision, so the expected vertex is the source quantised against the
        // decoded origin, not the source itself.
        ASSERT_EQ(contents.vertices[i],
                  (WireVertex{v.col, QuantizePosition(v.x, contents.origin_x),
                              QuantizePosition(v.y, contents.origin_y), QuantizeTexCoord(v.u),
                              QuantizeTexCoord(v.v)}));
      }
    }
    // Both totals cover the same delta frames; counting the whole ones would blur the comparison.
    if (!full) {
      delta_bytes += message.size();
      full_bytes += EncodeFrameMessage(frame, index, nullptr).size();
    }
    // Move both bases on only after the frame has been checked, since the next delta is coded
    // against this one.
    viewer_last = frame;
    browser_last = decoded.frame;
  }
  EXPECT_LT(delta_bytes, full_bytes) << "delta coding saves bytes on a slowly changing interface";
}

}  // namespace
}  // namespace kinevo::studio
