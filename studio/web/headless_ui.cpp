// The headless interface's contexts, its browser session, frame pacing, the input queue and the
// platform hooks. Frame building and the hand-over of messages are in headless_ui_frames.cpp.
#include "studio/web/headless_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <utility>

#include "platform/imgui/imgui_current_context.h"
#include "platform/plot/plot.h"
#include "studio/ux/assets.h"
#include "studio/ux/steady_clock.h"
#include "studio/ux/studio_fonts.h"
#include "studio/ux/ui_contexts.h"
#include "studio/web/byte_order.h"
#include "studio/web/frame_pacing.h"
#include "studio/web/ui_hello.h"
#include "studio/web/ui_log.h"
#include "studio/web/ui_protocol.h"
#include "studio/web/ui_text.h"

namespace kinevo::studio {
namespace {

constexpr const char* kPlatformBackendName = "kinevo_studio_headless";
constexpr const char* kRendererBackendName = "kinevo_studio_web";

HeadlessUi* OwnerOf(ImGuiContext* context) {
  if (!context) return nullptr;
  return static_cast<HeadlessUi*>(context->PlatformIO.Platform_ClipboardUserData);
}

}  // namespace

HeadlessUi::HeadlessUi(std::string_view /*title*/, const std::string& assets_dir) {
  const int64_t now = SteadyClockNanoseconds();
  pacing_deadline_ = now;
  last_frame_time_ = now;

  imgui_ = CreateStudioImGuiContext();
  try {
    plot_ = CreateStudioPlotContext();
    {
      // Set up on this thread alone: another thread's frame may be drawing meanwhile.
      ContextsOfThisThread scope(imgui_, plot_);
      // Room for every uploaded image, so that registering one never allocates (Dear ImGui's
      // lists do not look at what their allocations return).
      imgui_->UserTextures.reserve(static_cast<int>(kMaxUploadedImages));
      ImGuiIO& io = ImGui::GetIO();
      // Large lists (long tables, dense plots) draw with vertex offsets, which the wire carries,
      // so that their 16-bit indices never wrap.
      io.BackendFlags |=
          ImGuiBackendFlags_RendererHasTextures | ImGuiBackendFlags_RendererHasVtxOffset;
      io.BackendPlatformName = kPlatformBackendName;
      io.BackendRendererName = kRendererBackendName;
      io.IniFilename = nullptr;
      io.DisplaySize = ImVec2(kInitialDisplayWidth, kInitialDisplayHeight);

      // The clipboard belongs to the session: the browser's user may paste only what was copied
      // inside the streamed interface, never the host's clipboard. Links go to the browser as URL
      // texts; nothing is ever opened on the host.
      ImGuiPlatformIO& platform = ImGui::GetPlatformIO();
      platform.Platform_SetClipboardTextFn = &HeadlessUi::SetClipboardTextHook;
      platform.Platform_GetClipboardTextFn = &HeadlessUi::GetClipboardTextHook;
      platform.Platform_OpenInShellFn = &HeadlessUi::OpenInShellHook;
      platform.Platform_ClipboardUserData = this;

      ImGuiContextHook hook;
      hook.Type = ImGuiContextHookType_EndFramePost;
      hook.Callback = &HeadlessUi::ResolveUserTextures;
      hook.UserData = this;
      ImGui::AddContextHook(imgui_, &hook);

      ImGui::StyleColorsLight();
      LoadStudioFonts(
          [&assets_dir](std::string_view name) { return ReadAssetFile(assets_dir, name); });
    }
    // The new interface stays current; refused while another thread's frame is in progress,
    // after a wait for that frame to end, as a refused frame start waits.
    FrameStart::Waiting([&] { MakeContextsCurrent(imgui_, plot_); });
  } catch (...) {
    DestroyStudioPlotContext(plot_);
    DestroyStudioImGuiContext(imgui_);
    throw;
  }
}

HeadlessUi::~HeadlessUi() {
  // Taken down on this thread alone; another interface that is current stays current, and these
  // contexts are current nowhere afterwards.
  std::lock_guard<std::mutex> lock(images_mutex_);
  {
    // The images leave Dear ImGui's texture list before they are freed.
    ContextsOfThisThread scope(imgui_, plot_);
    for (auto& [id, texture] : images_) ImGui::UnregisterUserTexture(texture.get());
  }
  DestroyStudioPlotContext(plot_);
  DestroyStudioImGuiContext(imgui_);
  // The images go after the contexts: a context current now is another interface's, which its own
  // thread may be destroying. The retired ones go here too, inside the scope.
  const UncountedImGuiAllocations uncounted;
  images_.clear();
  retired_.clear();
}

bool HeadlessUi::NewFrame() {
  bool streaming = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    streaming = active_ && input_seen_;
  }
  if (!streaming) {
    // No frame starts: the contexts become current unless another thread's frame is in progress,
    // which this call leaves alone, as it waits and reports no frame all the same.
    MakeContextsCurrentUnlessOtherFrame(imgui_, plot_);
    SleepUntil(SteadyClockNanoseconds() + kIdleWaitNs);
    return false;
  }
  const int64_t deadline = NextFrameDeadline(pacing_deadline_, SteadyClockNanoseconds());
  SleepUntil(deadline);

  // From here the frame is in progress on this thread: no other thread changes the contexts
  // (the wait above holds no other thread up). Beside another thread's frame it waits for that
  // frame to end, a frame's time at most, before it is refused.
  std::optional<FrameStart> start;
  FrameStart::Waiting([&] { start.emplace(imgui_, plot_); });
  pacing_deadline_ = deadline;

  if (frame_active_) {
    // The previous frame was never ended (its drawing code failed): drop it, closing whatever it
    // left open, so that the new frame starts on a clean context.
    UnwindImGuiFrame();
    std::lock_guard<std::mutex> lock(images_mutex_);  // ending lists the images' textures
    ImGui::EndFrame();
    frame_active_ = false;
  }

  const int64_t now = SteadyClockNanoseconds();
  ImGui::GetIO().DeltaTime = FrameDeltaSeconds(last_frame_time_, now);
  last_frame_time_ = now;

  ReplayInput();
  AddBuiltInFontIfNone();
  ImGui::NewFrame();
  frame_active_ = true;
  return true;
}

void HeadlessUi::EndFrame() {
  if (!frame_active_) {
    // Nothing to end: the contexts become current unless another thread's frame is in progress,
    // which this call leaves alone.
    MakeContextsCurrentUnlessOtherFrame(imgui_, plot_);
    return;
  }
  // Makes the contexts current; refused while another thread's frame is in progress (this
  // interface's frame begun on another thread included). Dear ImGui's EndFrame inside Render
  // ends the frame before Render and the frame building are done with the context: the frame
  // stays in progress until it is stored.
  FrameEnd end(imgui_, plot_);
  if (!frame_active_) return;
  frame_active_ = false;
  const int32_t cursor = ImGui::GetMouseCursor();
  // Rendering lists the images' textures and points draw commands at them; frame building reads
  // and answers them. No upload may change or free one meanwhile.
  std::lock_guard<std::mutex> lock(images_mutex_);
  ImGui::Render();
  BuildFrame(cursor);
}

void HeadlessUi::ResendAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  resend_all_ = true;
  full_frame_wanted_ = true;
}

std::vector<uint8_t> HeadlessUi::StartSession(std::span<const uint8_t> handshake) {
  if (std::optional<std::string> refusal = HelloRefusal(handshake)) {
    throw HandshakeRefused(*refusal);
  }
  std::vector<uint8_t> reply(kHelloReply.begin(), kHelloReply.end());
  uint64_t replaced = 0;
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (active_) replaced = session_id_;
    ResetSession();
    active_ = true;
    id = ++session_id_;
    resend_all_ = true;
  }
  // Any peer that reaches the transport can take the interface over; the transport must
  // authenticate its peers. A takeover is at least on record.
  if (replaced != 0) {
    KV_UI_LOG(WARNING, "UI session %llu taken over by a new browser connection",
              static_cast<unsigned long long>(replaced));
  }
  KV_UI_LOG(INFO, "UI session %llu started", static_cast<unsigned long long>(id));
  return reply;
}

void HeadlessUi::EndSession() {
  uint64_t ended = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!active_) return;
    ResetSession();
    active_ = false;
    ended = session_id_;
  }
  KV_UI_LOG(INFO, "UI session %llu ended", static_cast<unsigned long long>(ended));
}

bool HeadlessUi::PushInput(std::span<const uint8_t> message) {
  const std::optional<InputSnapshot> snapshot = ParseInputCommand(message);
  if (!snapshot) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!active_) return false;
  if (snapshot->flags & kInputFlagFullFrame) full_frame_wanted_ = true;
  if (input_queue_.size() >= kInputQueueLimit) input_queue_.pop_front();
  input_queue_.push_back(*snapshot);
  input_seen_ = true;
  return true;
}

uint64_t HeadlessUi::LastFrameIndex() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return next_frame_index_ - 1;
}

void HeadlessUi::ResetSession() {
  input_seen_ = false;
  release_input_ = true;
  full_frame_wanted_ = true;
  pending_textures_.clear();
  pending_texts_.clear();
  input_queue_.clear();
  clipboard_.clear();
  frame_ready_ = false;
  have_last_ = false;
  current_frame_ = FrameRecord();
  last_frame_ = FrameRecord();
}

void HeadlessUi::ReplayInput() {
  std::deque<InputSnapshot> snapshots;
  bool release = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshots.swap(input_queue_);
    release = std::exchange(release_input_, false);
    frame_session_ = active_ && input_seen_ ? session_id_ : 0;
  }
  ImGuiIO& io = ImGui::GetIO();
  if (release) replay_.Release(io);
  for (const InputSnapshot& snapshot : snapshots) replay_.Replay(io, snapshot);
}

bool HeadlessUi::FrameBelongsToSession() const {
  return active_ && frame_session_ != 0 && frame_session_ == session_id_;
}

void HeadlessUi::QueueText(std::string_view text) {
  std::vector<uint8_t> command = EncodeClipboardText(text);
  const bool url = wire::GetU16(command.data() + 4) == static_cast<uint16_t>(TextKind::URL);
  const size_t given = url ? text.size() - kOpenUrlMarkerSize : text.size();
  const size_t sent = command.size() - kUiHeaderSize;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!FrameBelongsToSession()) return;
    if (!url) clipboard_.assign(command.begin() + kUiHeaderSize, command.end());
    if (pending_texts_.size() >= kTextQueueLimit) pending_texts_.pop_front();
    pending_texts_.push_back(std::move(command));
  }
  // A text longer than one message goes out cut at a character boundary; the cut is on record.
  if (sent < given) {
    KV_UI_LOG(WARNING, "QueueText: %s of %zu bytes cut to %zu bytes for the browser",
              url ? "URL" : "clipboard text", given, sent);
  }
}

void HeadlessUi::QueueUrl(std::string_view url) {
  // A cut link would open another page: a link too long for one message is not sent.
  if (url.size() > kTextMaxBytes) {
    KV_UI_LOG(WARNING, "QueueUrl: URL of %zu bytes is longer than one message; not sent",
              url.size());
    return;
  }
  std::vector<uint8_t> command = EncodeTextCommand(url, TextKind::URL);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!FrameBelongsToSession()) return;
  if (pending_texts_.size() >= kTextQueueLimit) pending_texts_.pop_front();
  pending_texts_.push_back(std::move(command));
}

void HeadlessUi::SetClipboardTextHook(ImGuiContext* context, const char* text) {
  HeadlessUi* self = OwnerOf(context);
  if (!self || !text) return;
  try {
    self->QueueText(text);
  } catch (const std::bad_alloc&) {
    // The text is lost; Dear ImGui goes on.
  }
}

const char* HeadlessUi::GetClipboardTextHook(ImGuiContext* context) {
  HeadlessUi* self = OwnerOf(context);
  if (!self) return "";
  try {
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->FrameBelongsToSession()) {
      self->clipboard_read_ = self->clipboard_;
    } else {
      self->clipboard_read_.clear();
    }
  } catch (const std::bad_alloc&) {
    self->clipboard_read_.clear();
  }
  return self->clipboard_read_.c_str();
}

bool HeadlessUi::OpenInShellHook(ImGuiContext* context, const char* path) {
  HeadlessUi* self = OwnerOf(context);
  if (!self || !path) return false;
  try {
    self->QueueUrl(path);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace kinevo::studio
