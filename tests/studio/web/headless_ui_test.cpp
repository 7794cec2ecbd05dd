#include "studio/web/headless_ui.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/plot/plot.h"
#include "studio/ux/ui_contexts.h"
#include "studio/web/byte_order.h"
#include "studio/web/frame_command.h"
#include "studio/web/texture_command_merge.h"
#include "studio/web/ui_hello.h"
#include "studio/web/ui_input.h"
#include "studio/web/ui_protocol.h"
#include "studio/web/ui_text.h"

namespace kinevo::studio {
namespace {

constexpr std::array<uint8_t, 8> kHello = {8, 0, 0, 0, 0, 0, 1, 1};

std::array<uint8_t, kInputCommandSize> Input(float x = 10, float y = 10) {
  InputSnapshot s;
  s.mouse_x = x;
  s.mouse_y = y;
  return EncodeInputCommand(s);
}

struct DrawnText {
  uint16_t flags;
  std::string body;
  bool operator==(const DrawnText&) const = default;
};

std::vector<DrawnText> TextsOf(const std::vector<std::vector<uint8_t>>& messages) {
  std::vector<DrawnText> texts;
  for (const std::vector<uint8_t>& m : messages) {
    if (m[6] != static_cast<uint8_t>(UiCommandKind::TEXT)) continue;
    texts.push_back({wire::GetU16(m.data() + 4), std::string(m.begin() + 8, m.end())});
  }
  return texts;
}

// A started session that has delivered input, so that frames run.
void StartStreaming(HeadlessUi& ui) {
  ui.StartSession(kHello);
  ASSERT_TRUE(ui.PushInput(Input()));
}

// One frame whose drawing is `draw`; returns the batch handed out after it.
template <typename Draw>
std::vector<std::vector<uint8_t>> Frame(HeadlessUi& ui, Draw draw) {
  EXPECT_TRUE(ui.NewFrame());
  draw();
  ui.EndFrame();
  return ui.TakeMessages();
}

TEST(HeadlessUiTest, ConstructionConfiguresItsOwnContexts) {
  HeadlessUi ui("title", "");
  EXPECT_EQ(ImGui::GetCurrentContext(), ui.imgui_context());
  EXPECT_EQ(ImPlot::GetCurrentContext(), ui.plot_context());
  EXPECT_TRUE(IsStudioImGuiContext(reinterpret_cast<uintptr_t>(ui.imgui_context())));
  EXPECT_TRUE(IsStudioPlotContext(reinterpret_cast<uintptr_t>(ui.plot_context())));
  const ImGuiIO& io = ImGui::GetIO();
  EXPECT_EQ(io.BackendFlags,
            ImGuiBackendFlags_RendererHasTextures | ImGuiBackendFlags_RendererHasVtxOffset);
  EXPECT_STREQ(io.BackendPlatformName, "kinevo_studio_headless");
  EXPECT_STREQ(io.BackendRendererName, "kinevo_studio_web");
  EXPECT_EQ(io.IniFilename, nullptr);
  EXPECT_EQ(io.DisplaySize.x, 1400);
  EXPECT_EQ(io.DisplaySize.y, 720);
  EXPECT_EQ(io.Fonts->Fonts.Size, 0);  // no assets folder, no fonts
}

TEST(HeadlessUiTest, DestructionKeepsAnotherInterfaceCurrent) {
  HeadlessUi kept("kept", "");
  {
    HeadlessUi gone("gone", "");
    ImGui::SetCurrentContext(kept.imgui_context());
    ImPlot::SetCurrentContext(kept.plot_context());
  }
  EXPECT_EQ(ImGui::GetCurrentContext(), kept.imgui_context());
  EXPECT_EQ(ImPlot::GetCurrentContext(), kept.plot_context());
  { HeadlessUi current("current", ""); }
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_EQ(ImPlot::GetCurrentContext(), nullptr);
}

// The context each Dear ImGui allocation and free of a watched thread is counted in: the current
// one, which Dear ImGui reads right after the allocation and right before the free.
thread_local bool allocations_watched = false;
std::mutex counted_mutex;
std::vector<ImGuiContext*> counted_in;

void NoteCountedContext() {
  if (!allocations_watched) return;
  std::lock_guard<std::mutex> lock(counted_mutex);
  counted_in.push_back(ImGui::GetCurrentContext());
}

void* WatchedAlloc(size_t size, void*) {
  NoteCountedContext();
  return std::malloc(size);
}

void WatchedFree(void* pointer, void*) {
  if (pointer) NoteCountedContext();
  std::free(pointer);
}

// Dear ImGui's allocator functions replaced by the two above for a scope (both use malloc and
// free, as the default ones do).
class WatchedAllocations {
 public:
  WatchedAllocations() {
    ImGui::GetAllocatorFunctions(&alloc_, &free_, &user_);
    ImGui::SetAllocatorFunctions(&WatchedAlloc, &WatchedFree);
  }
  ~WatchedAllocations() { ImGui::SetAllocatorFunctions(alloc_, free_, user_); }

 private:
  ImGuiMemAllocFunc alloc_ = nullptr;
  ImGuiMemFreeFunc free_ = nullptr;
  void* user_ = nullptr;
};

// The current context is the process's, owned by the thread that made it: an interface's calls
// on another thread (an upload, an interface made or dropped) that counted their allocations in it
// would write into it while its owner may be destroying it.
TEST(HeadlessUiTest, AnotherThreadsCallsCountNoAllocationInTheCurrentContext) {
  const WatchedAllocations watched;
  HeadlessUi uploads("uploads", "");
  HeadlessUi current("current", "");  // made last: the current one
  ASSERT_EQ(ImGui::GetCurrentContext(), current.imgui_context());
  const std::vector<uint8_t> pixels(16 * 16 * 4, 255);
  std::thread([&] {
    allocations_watched = true;
    // An image made, then replaced at another size (and so freed).
    uploads.UploadImage(uploads.UploadImage(0, pixels, 16, 16, 4), pixels, 8, 8, 4);
    // An interface made, the other one made current again, then the interface dropped with an
    // image.
    auto made = std::make_unique<HeadlessUi>("made", "");
    ImGui::SetCurrentContext(current.imgui_context());
    made->UploadImage(0, pixels, 8, 8, 4);
    made.reset();
    allocations_watched = false;
  }).join();
  std::lock_guard<std::mutex> lock(counted_mutex);
  EXPECT_FALSE(counted_in.empty());
  EXPECT_EQ(std::count(counted_in.begin(), counted_in.end(), current.imgui_context()), 0);
  counted_in.clear();
}

TEST(HeadlessUiTest, ClipboardIsTheSessionsOwn) {
  HeadlessUi ui("t", "");
  StartStreaming(ui);
  std::string pasted = "unset";
  auto batch = Frame(ui, [&] {
    pasted = ImGui::GetClipboardText();
    ImGui::SetClipboardText("copied in the browser");
  });
  EXPECT_EQ(pasted, "");  // never the host's clipboard
  EXPECT_EQ(TextsOf(batch), (std::vector<DrawnText>{{0, "copied in the browser"}}));

  Frame(ui, [&] { pasted = ImGui::GetClipboardText(); });
  EXPECT_EQ(pasted, "copied in the browser");

  // A new browser cannot read what the previous one copied.
  StartStreaming(ui);
  Frame(ui, [&] { pasted = ImGui::GetClipboardText(); });
  EXPECT_EQ(pasted, "");
}

TEST(HeadlessUiTest, LinksGoToTheBrowserAsUrls) {
  HeadlessUi ui("t", "");
  StartStreaming(ui);
  bool opened = false;
  auto batch = Frame(ui, [&] {
    ImGuiPlatformIO& platform = ImGui::GetPlatformIO();
    opened = platform.Platform_OpenInShellFn(ImGui::GetCurrentContext(), "https://example.org/a");
    ImGui::SetClipboardText("\x01OPEN_URL:x");
  });
  EXPECT_TRUE(opened);
  EXPECT_EQ(TextsOf(batch), (std::vector<DrawnText>{{1, "https://example.org/a"}, {1, "x"}}));
  // A link too long for one message would open another page if cut: it is not sent.
  const std::string long_url = "https://example.org/" + std::string(kTextMaxBytes, 'a');
  batch = Frame(ui, [&] {
    ImGui::GetPlatformIO().Platform_OpenInShellFn(ImGui::GetCurrentContext(), long_url.c_str());
  });
  EXPECT_EQ(TextsOf(batch), std::vector<DrawnText>{});
  // A URL is not a clipboard text.
  std::string pasted = "unset";
  Frame(ui, [&] { pasted = ImGui::GetClipboardText(); });
  EXPECT_EQ(pasted, "");
}

TEST(HeadlessUiTest, TextsAreBoundedAndBelongToTheirSession) {
  HeadlessUi ui("t", "");
  StartStreaming(ui);
  auto batch = Frame(ui, [] {
    for (int i = 1; i <= 17; ++i) ImGui::SetClipboardText(std::to_string(i).c_str());
  });
  std::vector<DrawnText> texts = TextsOf(batch);
  ASSERT_EQ(texts.size(), kTextQueueLimit);
  EXPECT_EQ(texts.front().body, "2");
  EXPECT_EQ(texts.back().body, "17");

  // A frame that began in session 1 and copies after session 2 took over is dropped whole.
  ASSERT_TRUE(ui.NewFrame());
  ui.StartSession(kHello);
  ImGui::SetClipboardText("stale");
  ui.EndFrame();
  EXPECT_TRUE(ui.TakeMessages().empty());
  ASSERT_TRUE(ui.PushInput(Input()));
  EXPECT_EQ(TextsOf(Frame(ui, [] {})), std::vector<DrawnText>{});

  // Without a session nothing is kept.
  ui.EndSession();
  ImGui::SetClipboardText("nobody");
  StartStreaming(ui);
  EXPECT_EQ(TextsOf(Frame(ui, [] {})), std::vector<DrawnText>{});
}

TEST(HeadlessUiTest, FrameLeftOpenIsDroppedByTheNextOne) {
  HeadlessUi ui("t", "");
  StartStreaming(ui);
  ASSERT_TRUE(ui.NewFrame());
  ImGui::Begin("left open");
  ImGui::PushID("id");
  // The drawing failed here: no end_frame. The next frame starts cleanly.
  auto batch = Frame(ui, [] {
    ImGui::Begin("fine");
    ImGui::End();
  });
  ASSERT_EQ(batch.size(), 2u);  // the font texture, then the frame
  const DecodedFrame frame = DecodeFrameMessage(batch.back(), nullptr);
  EXPECT_EQ(frame.frame_index, 1u);
  EXPECT_FALSE(frame.delta);
}

TEST(HeadlessUiTest, FramesCarryTheDisplayRectangleAndCursor) {
  HeadlessUi ui("t", "");
  ui.StartSession(kHello);
  InputSnapshot s;
  s.viewport_w = 800;
  s.viewport_h = 600;
  s.mouse_x = 5;
  s.mouse_y = 5;
  ASSERT_TRUE(ui.PushInput(EncodeInputCommand(s)));
  auto batch = Frame(ui, [] { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); });
  ASSERT_FALSE(batch.empty());
  const DecodedFrame frame = DecodeFrameMessage(batch.back(), nullptr);
  EXPECT_EQ(frame.frame.display_w, 800);
  EXPECT_EQ(frame.frame.display_h, 600);
  EXPECT_EQ(frame.frame.mouse_cursor, ImGuiMouseCursor_Hand);

  // Later frames of the session are deltas, earlier ones full.
  batch = Frame(ui, [] {});
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(wire::GetU16(batch[0].data() + 4), kFrameFlagDelta);
  EXPECT_EQ(ui.LastFrameIndex(), 2u);

  // The browser asks for a full frame.
  s.flags = kInputFlagFullFrame;
  ASSERT_TRUE(ui.PushInput(EncodeInputCommand(s)));
  batch = Frame(ui, [] {});
  EXPECT_EQ(wire::GetU16(batch[0].data() + 4), 0);
}

struct TextureCommand {
  int64_t wire_id;
  uint32_t op;
  uint16_t x, y, w, h;
  bool operator==(const TextureCommand&) const = default;
};

// The texture commands of a batch, leaving out those of the font atlas (wire id 1).
std::vector<TextureCommand> TexturesOf(const std::vector<std::vector<uint8_t>>& messages) {
  std::vector<TextureCommand> out;
  for (const std::vector<uint8_t>& m : messages) {
    if (m[6] != static_cast<uint8_t>(UiCommandKind::TEXTURE)) continue;
    const auto id = static_cast<int64_t>(wire::GetU64(m.data() + 8));
    if (id == 1) continue;
    out.push_back({id, wire::GetU32(m.data() + 16), wire::GetU16(m.data() + 24),
                   wire::GetU16(m.data() + 26), wire::GetU16(m.data() + 28),
                   wire::GetU16(m.data() + 30)});
  }
  return out;
}

TEST(HeadlessUiTest, TextureRequestsBecomeCommands) {
  ImTextureData texture;  // outlives the interface that lists it
  HeadlessUi ui("t", "");
  texture.Create(ImTextureFormat_Alpha8, 64, 32);
  ImGui::RegisterUserTexture(&texture);
  StartStreaming(ui);
  ASSERT_EQ(TexturesOf(Frame(ui, [] {})), (std::vector<TextureCommand>{{2, 0, 0, 0, 64, 32}}));
  EXPECT_EQ(texture.Status, ImTextureStatus_OK);
  EXPECT_EQ(texture.TexID, 2u);

  // An update rectangle 0 wide sends nothing, and the request is done all the same.
  texture.UpdateRect = {1, 1, 0, 2};
  texture.SetStatus(ImTextureStatus_WantUpdates);
  EXPECT_EQ(TexturesOf(Frame(ui, [] {})), std::vector<TextureCommand>{});
  EXPECT_EQ(texture.Status, ImTextureStatus_OK);

  // Two updates before one take come out in order; a rectangle outside the texture goes whole.
  auto update = [&](ImTextureRect r) {
    EXPECT_TRUE(ui.NewFrame());
    texture.UpdateRect = r;
    texture.SetStatus(ImTextureStatus_WantUpdates);
    ui.EndFrame();
  };
  update({1, 1, 2, 2});
  update({4, 0, 3, 1});
  EXPECT_EQ(TexturesOf(ui.TakeMessages()),
            (std::vector<TextureCommand>{{2, 1, 1, 1, 2, 2}, {2, 1, 4, 0, 3, 1}}));
  update({63, 0, 2, 1});
  EXPECT_EQ(TexturesOf(ui.TakeMessages()), (std::vector<TextureCommand>{{2, 0, 0, 0, 64, 32}}));

  // Many updates while frames are not taken merge into one whole texture.
  for (int i = 0; i < 20; ++i) update({static_cast<unsigned short>(i % 8), 0, 1, 1});
  const std::vector<TextureCommand> merged = TexturesOf(ui.TakeMessages());
  ASSERT_FALSE(merged.empty());
  EXPECT_LE(merged.size(), kPendingUpdatesPerTexture + 1);
  EXPECT_EQ(merged[0], (TextureCommand{2, 0, 0, 0, 64, 32}));

  // Updated, then destroyed before one take: only the destroy. A destroy not yet due waits.
  update({0, 0, 1, 1});
  EXPECT_TRUE(ui.NewFrame());
  texture.SetStatus(ImTextureStatus_WantDestroy);
  texture.UnusedFrames = 0;
  ui.EndFrame();
  EXPECT_TRUE(ui.NewFrame());
  texture.UnusedFrames = 1;
  ui.EndFrame();
  EXPECT_EQ(TexturesOf(ui.TakeMessages()), (std::vector<TextureCommand>{{2, 2, 0, 0, 0, 0}}));
  EXPECT_EQ(texture.TexID, 0u);

  // The texture still has its pixels: it is created again, under a new wire id.
  EXPECT_EQ(texture.Status, ImTextureStatus_WantCreate);
  EXPECT_EQ(TexturesOf(Frame(ui, [] {})), (std::vector<TextureCommand>{{3, 0, 0, 0, 64, 32}}));
  ImGui::UnregisterUserTexture(&texture);
}

// Every texture command of a batch: wire id and operation.
std::vector<std::pair<int64_t, uint32_t>> TextureOpsOf(
    const std::vector<std::vector<uint8_t>>& messages) {
  std::vector<std::pair<int64_t, uint32_t>> out;
  for (const std::vector<uint8_t>& m : messages) {
    if (m[6] != static_cast<uint8_t>(UiCommandKind::TEXTURE)) continue;
    out.emplace_back(static_cast<int64_t>(wire::GetU64(m.data() + 8)), wire::GetU32(m.data() + 16));
  }
  return out;
}

// Dear ImGui's EndFrame, inside Render, runs the context's end-of-frame hooks before Render and
// the frame building go on in the current context. The frame stays in progress until it is
// stored: a frame start on another thread meanwhile would make its own context current under them,
// and the texture requests answered would be that context's.
TEST(HeadlessUiTest, AFrameIsInProgressUntilItIsStored) {
  HeadlessUi other("other", "");
  HeadlessUi ui("ui", "");
  StartStreaming(other);
  StartStreaming(ui);
  struct Attempt {
    HeadlessUi* other;
    bool made = false;
    bool refused = false;
  } attempt{&other};
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_RenderPost;
  hook.UserData = &attempt;
  hook.Callback = [](ImGuiContext*, ImGuiContextHook* self) {
    auto* attempt = static_cast<Attempt*>(self->UserData);
    if (std::exchange(attempt->made, true)) return;
    std::thread([attempt] {
      try {
        if (attempt->other->NewFrame()) attempt->other->EndFrame();
      } catch (const FrameOfAnotherThread&) {
        attempt->refused = true;
      }
    }).join();
  };
  ImGui::AddContextHook(ui.imgui_context(), &hook);

  // The interface's font atlas goes out in the first frame, and only then.
  using Ops = std::vector<std::pair<int64_t, uint32_t>>;
  EXPECT_EQ(TextureOpsOf(Frame(ui, [] { ImGui::Text("drawn"); })), (Ops{{1, 0}}));
  EXPECT_TRUE(attempt.refused);
  EXPECT_EQ(ImGui::GetCurrentContext(), ui.imgui_context());
  EXPECT_EQ(TextureOpsOf(Frame(ui, [] { ImGui::Text("drawn"); })), Ops{});
}

// An image replaced at another size is released through Dear ImGui's texture protocol, so that
// every renderer that made a texture of it (the browser, the Dear ImGui bridge) is asked to
// destroy it: it stays listed, and alive while the last frame's list points at it, until the
// renderer has destroyed it. One that no renderer has seen goes at once.
TEST(HeadlessUiTest, AReplacedImageStaysListedUntilItsRendererHasDestroyedIt) {
  HeadlessUi ui("t", "");
  StartStreaming(ui);
  const std::vector<uint8_t> pixels(8 * 8 * 4, 255);
  const ImVector<ImTextureData*>& listed = ui.imgui_context()->PlatformIO.Textures;
  auto is_listed = [&](const ImTextureData* texture) {
    return listed.contains(const_cast<ImTextureData*>(texture));
  };
  auto listed_of_size = [&](int side) -> ImTextureData* {
    for (ImTextureData* texture : listed) {
      if (texture->Width == side && texture->Height == side) return texture;
    }
    return nullptr;
  };

  uint64_t id = ui.UploadImage(0, pixels, 8, 8, 4);
  EXPECT_EQ(TexturesOf(Frame(ui, [] {})), (std::vector<TextureCommand>{{2, 0, 0, 0, 8, 8}}));
  const ImTextureData* old = listed_of_size(8);
  ASSERT_NE(old, nullptr);

  id = ui.UploadImage(id, pixels, 4, 4, 4);
  ASSERT_TRUE(is_listed(old));
  EXPECT_EQ(old->Status, ImTextureStatus_WantDestroy);
  EXPECT_EQ(old->TexID, 2u);
  // The next frame destroys it for the browser and creates its replacement.
  std::vector<TextureCommand> commands = TexturesOf(Frame(ui, [] {}));
  std::sort(commands.begin(), commands.end(),
            [](const TextureCommand& a, const TextureCommand& b) { return a.wire_id < b.wire_id; });
  EXPECT_EQ(commands, (std::vector<TextureCommand>{{2, 2, 0, 0, 0, 0}, {3, 0, 0, 0, 4, 4}}));
  ASSERT_TRUE(is_listed(old));
  EXPECT_EQ(old->Status, ImTextureStatus_Destroyed);
  // Destroyed: the frame after lets it go, and it is never destroyed twice.
  EXPECT_EQ(TexturesOf(Frame(ui, [] {})), std::vector<TextureCommand>{});
  EXPECT_FALSE(is_listed(old));
  EXPECT_EQ(listed_of_size(4)->TexID, 3u);

  // Replaced twice before a frame: the image between was never sent, and goes at once.
  const ImVector<ImTextureData*>& registered = ui.imgui_context()->UserTextures;
  id = ui.UploadImage(id, pixels, 8, 8, 4);
  const ImTextureData* unsent = registered.back();
  EXPECT_EQ(unsent->Width, 8);
  id = ui.UploadImage(id, pixels, 2, 2, 4);
  EXPECT_FALSE(registered.contains(const_cast<ImTextureData*>(unsent)));
  EXPECT_EQ(registered.Size, 2);  // the one sent, waiting to be destroyed, and the newest
  commands = TexturesOf(Frame(ui, [] {}));
  std::sort(commands.begin(), commands.end(),
            [](const TextureCommand& a, const TextureCommand& b) { return a.wire_id < b.wire_id; });
  EXPECT_EQ(commands, (std::vector<TextureCommand>{{3, 2, 0, 0, 0, 0}, {4, 0, 0, 0, 2, 2}}));

  // A frame that no renderer answered (its session ended first) lists an image no renderer has
  // seen, and its draw commands may point at it: replaced, it lives until the next frame's end.
  const uint64_t shown = ui.UploadImage(0, pixels, 8, 8, 4);
  ASSERT_TRUE(ui.NewFrame());
  ui.EndSession();
  ui.EndFrame();
  const ImTextureData* unanswered = listed_of_size(8);
  ASSERT_NE(unanswered, nullptr);
  EXPECT_EQ(unanswered->TexID, ImTextureID_Invalid);
  ui.UploadImage(shown, pixels, 4, 4, 4);
  EXPECT_TRUE(is_listed(unanswered));
  StartStreaming(ui);
  Frame(ui, [] {});
  EXPECT_FALSE(is_listed(unanswered));
}

}  // namespace
}  // namespace kinevo::studio
