// The Studio's Dear ImGui interface without a window, streamed to one browser at a time over the
// "Studio UI" wire protocol: private contexts, the browser session, frame pacing, the queue of
// browser input snapshots and the hand-over of finished frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "studio/web/frame_record.h"
#include "studio/web/input_replay.h"
#include "studio/web/ui_input.h"

struct ImGuiContext;
struct ImGuiContextHook;
struct ImPlotContext;
struct ImTextureData;

namespace kinevo::studio {

// Most input snapshots waiting for the next frame; the oldest goes first.
inline constexpr size_t kInputQueueLimit = 120;
// Most Text commands waiting for a frame; the oldest goes first.
inline constexpr size_t kTextQueueLimit = 16;
// The first image id handed out by UploadImage.
inline constexpr uint64_t kFirstImageId = 65536;
// Most images UploadImage holds at once: a Dear ImGui bridge that draws the interface makes a
// texture of each in a render context, which holds 3072 textures (kMaxLiveTextures,
// studio/render/engine_churn.h), and needs 64 of them besides for the font atlas (one texture,
// two while it grows) and for the render targets it is drawn into (two each).
inline constexpr size_t kMaxUploadedImages = 3072 - 64;
// Largest side of a texture or uploaded image that can travel (the wire's rectangle fields are
// 16-bit).
inline constexpr int kMaxImageSide = 65535;
// The display size until the browser reports its viewport.
inline constexpr float kInitialDisplayWidth = 1400;
inline constexpr float kInitialDisplayHeight = 720;

// The browser's handshake was refused; what() is the reason for the browser's user.
class HandshakeRefused : public std::invalid_argument {
 public:
  explicit HandshakeRefused(const std::string& what) : std::invalid_argument(what) {}
};

// An uploaded image was refused (bad sizes or bytes per pixel); what() says why.
class ImageRefused : public std::invalid_argument {
 public:
  explicit ImageRefused(const std::string& what) : std::invalid_argument(what) {}
};

// One interface. The session calls (StartSession, EndSession, PushInput, TakeMessages,
// LastFrameIndex) and UploadImage may run on any thread; everything else belongs to the one thread
// that runs the frames and draws into the contexts.
class HeadlessUi {
 public:
  // `title` is not used. The fonts come from `assets_dir`; an empty folder gives none. The new
  // Dear ImGui and plot contexts are current afterwards. Beside another thread's frame in
  // progress it waits for that frame to end, for up to kFrameStartWait (ui_contexts.h); when it
  // has not ended by then, throws FrameOfAnotherThread. Call it holding no lock.
  HeadlessUi(std::string_view title, const std::string& assets_dir);
  ~HeadlessUi();
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  // Starts a frame and returns true while a session runs that has delivered input, paced at 60
  // frames per second; otherwise waits 10 ms and returns false. A frame start beside another
  // thread's frame in progress waits for that frame to end, for up to kFrameStartWait
  // (ui_contexts.h); when it has not ended by then, throws FrameOfAnotherThread, changing nothing.
  // Without a frame to start it makes the contexts current only when no other
  // thread's frame is in progress, and is never refused.
  bool NewFrame();
  // Ends the frame begun by NewFrame, if any, and stores it for TakeMessages. Throws
  // FrameOfAnotherThread, changing nothing, when there is a frame to end and another thread's
  // frame is in progress (this interface's frame begun on another thread included); without a
  // frame it does nothing beyond making the contexts current when no other thread's frame is in
  // progress, and is never refused.
  void EndFrame();

  // Stores an image that the interface draws by passing the returned id as the texture id to
  // Dear ImGui's image widgets. `id` 0 asks for a new id; an image re-uploaded at another size
  // gets a new id. `pixels` holds width x height pixels of 3 (RGB) or 4 (RGBA) bytes, rows top
  // first; surplus bytes are ignored. Throws ImageRefused, changing nothing and taking no id, for
  // sizes below 1 or too large for one Texture command, too few bytes, other bytes per pixel, or
  // a new image past kMaxUploadedImages; throws std::bad_alloc, leaving every image as it was,
  // when its pixels cannot be allocated. Any thread may call it, also while another runs a frame:
  // the image reaches the frame that ends after it.
  uint64_t UploadImage(uint64_t id, std::span<const uint8_t> pixels, int width, int height,
                       int bytes_per_pixel);

  // The interface whose Dear ImGui context is `context`; null for a context made elsewhere.
  static HeadlessUi* OfContext(ImGuiContext* context);
  // The lock that EndFrame holds from the end of a frame until the frame is stored (see
  // images_mutex_). A renderer that ends and draws this interface's frame itself holds it as long,
  // so that no upload changes or frees an image's texture while the frame points at it.
  std::mutex& images_mutex() { return images_mutex_; }

  ImGuiContext* imgui_context() const { return imgui_; }
  ImPlotContext* plot_context() const { return plot_; }

  // Checks the browser's Hello and starts a new session, replacing a running one. Returns the
  // reply to send back; throws HandshakeRefused, changing nothing, for an incompatible browser.
  std::vector<uint8_t> StartSession(std::span<const uint8_t> handshake);
  // Stops the running session, if any.
  void EndSession();
  // Queues an Input message for the next frame. False, changing nothing, when the message is not
  // a valid Input command or no session runs.
  bool PushInput(std::span<const uint8_t> message);
  // The messages to send now: nothing until a new frame is ready, then the pending texture and
  // text commands followed by the newest frame.
  std::vector<std::vector<uint8_t>> TakeMessages();
  // Makes the next frames send every texture whole and a full frame, as at the start of a
  // session: for messages that were taken but never reached the browser.
  void ResendAll();
  // The index of the last frame handed out; 0 before the first.
  uint64_t LastFrameIndex() const;

  // Queues a clipboard text (or, with Dear ImGui's open-URL marker, a URL) for the browser, if
  // the frame in progress belongs to the running session.
  void QueueText(std::string_view text);
  // Queues a URL for the browser to open, under the same rule.
  void QueueUrl(std::string_view url);

 private:
  // Under the mutex: forgets everything that belongs to the session.
  void ResetSession();
  // Turns the queued input snapshots into Dear ImGui input events.
  void ReplayInput();
  // Stores the frame just rendered for TakeMessages (headless_ui_frames.cpp).
  void BuildFrame(int32_t mouse_cursor);
  // Whether the running session is the one under which the frame in progress started. Under the
  // mutex.
  bool FrameBelongsToSession() const;
  void QueueTextCommand(std::vector<uint8_t> command);
  // The next image id that no image holds. Under images_mutex_.
  uint64_t TakeImageId();
  // At the end of each frame: frees the retired images whose renderers have destroyed them and
  // counts another unused frame for the others. Under images_mutex_.
  void ReleaseRetiredImages(ImGuiContext* context);

  // At the end of each frame: releases retired images, and gives draw commands that name an
  // uploaded image by its id the image's texture.
  static void ResolveUserTextures(ImGuiContext* context, ImGuiContextHook* hook);

  // Dear ImGui's clipboard and shell hooks; the object is the clipboard user data.
  static void SetClipboardTextHook(ImGuiContext* context, const char* text);
  static const char* GetClipboardTextHook(ImGuiContext* context);
  static bool OpenInShellHook(ImGuiContext* context, const char* path);

  // Session state, guarded by mutex_.
  mutable std::mutex mutex_;
  FrameRecord current_frame_;
  FrameRecord last_frame_;
  std::vector<std::vector<uint8_t>> pending_textures_;
  std::deque<std::vector<uint8_t>> pending_texts_;
  std::deque<InputSnapshot> input_queue_;
  std::string clipboard_;  // what the interface copied during the session; never the host's
  uint64_t session_id_ = 0;
  uint64_t next_frame_index_ = 1;
  bool active_ = false;
  bool input_seen_ = false;
  bool resend_all_ = false;
  bool release_input_ = false;
  bool full_frame_wanted_ = true;
  bool frame_ready_ = false;
  bool have_last_ = false;
  uint64_t frame_session_ = 0;

  // Uploaded images, guarded by images_mutex_, which also guards the context's list of user
  // textures and every texture's pixels and status: the frame thread holds it from the end of a
  // frame until that frame is stored (Dear ImGui's texture list, the draw data and the commands
  // point at the images' textures then). Taken before mutex_, never after.
  struct TextureDeleter {
    void operator()(ImTextureData* texture) const;
  };
  using ImageTexture = std::unique_ptr<ImTextureData, TextureDeleter>;
  // Asks the renderers to destroy the texture of an image that another one replaced, keeping it
  // registered until they have; one that no renderer and no ended frame has seen goes at once.
  // Under images_mutex_, with room for one more entry in retired_.
  void RetireImage(ImageTexture texture);
  std::mutex images_mutex_;
  std::map<uint64_t, ImageTexture> images_;  // registered with Dear ImGui as user textures
  // Replaced images that a renderer may still hold a texture of: registered, and asked to be
  // destroyed (Dear ImGui's ImTextureStatus_WantDestroy), until a renderer reports them destroyed.
  std::vector<ImageTexture> retired_;
  uint64_t next_image_id_ = kFirstImageId;

  // Frame-thread state.
  // The wire ids that the browser holds, with the texture each stands for (which may have been
  // freed since: it is looked at only once found in the context's list). The textures the browser
  // holds carry the interface as their BackendUserData, as a bridge marks its own.
  std::map<int32_t, const ImTextureData*> live_textures_;
  int32_t next_texture_id_ = 1;
  int last_built_frame_ = -1;  // the context's frame count at the last frame built
  ImGuiContext* imgui_ = nullptr;
  ImPlotContext* plot_ = nullptr;
  InputReplay replay_;
  std::atomic<int64_t> pacing_deadline_{0};  // read before a frame start that may be refused
  int64_t last_frame_time_ = 0;
  // Read by any thread's EndFrame: one with no frame to end must not touch the contexts.
  std::atomic<bool> frame_active_{false};
  std::string clipboard_read_;  // the copy that Dear ImGui reads through the getter
};

}  // namespace kinevo::studio
