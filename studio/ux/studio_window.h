// The Studio's desktop window: an SDL2 window with its own Dear ImGui and plot contexts and Dear
// ImGui's SDL2 platform backend. The renderer draws into it through the native window handle, or,
// in the two offscreen modes, finished RGB frames are handed to Present.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct ImGuiContext;
struct ImPlotContext;
struct SDL_Window;
struct SDL_Renderer;
union SDL_Event;

namespace kinevo::studio {

// How frames reach the screen (see Window::Present).
enum class GraphicsMode : uint32_t {
  OPENGL = 0,           // "opengl": the renderer presents through the native handle
  VULKAN = 1,           // "vulkan": the renderer presents
  VULKAN_SOFTWARE = 2,  // "vulkan_software": Present swaps the window's GL buffers
  WEB = 3,              // "web", "webgl": an OpenGL ES 3.0 context; Present swaps
  OPENGL_HEADLESS = 4,  // "opengl_headless": Present copies an RGB frame into the window
  OPENGL_SOFTWARE = 5,  // "opengl_software": as mode 4
};
inline constexpr GraphicsMode kLastGraphicsMode = GraphicsMode::OPENGL_SOFTWARE;

// The mode called `name` (exact, case-sensitive); `fallback` for the empty name. Another name is
// reported through kvu_error ("Unsupported graphics mode: <name>"); `fallback` if that returns.
GraphicsMode ParseGraphicsMode(std::string_view name, GraphicsMode fallback);

// Whether a mode hands finished RGB frames to Present (modes 4 and 5).
bool IsOffscreenMode(GraphicsMode mode);

// The display scale: 1 under the "wayland" driver or without a DPI reading, else the diagonal DPI
// over 96, never below 1.
float DisplayScale(std::string_view video_driver, bool have_dpi, float diagonal_dpi);

struct WindowConfig {
  GraphicsMode graphics_mode = GraphicsMode::OPENGL;
  bool load_fonts = false;  // add the Studio fonts (read through "font:") to the atlas
};

// Not copyable. All calls come from the thread that made the window.
//
// The window keeps its own Dear ImGui and plot contexts. NewFrame and Present make them current
// (and leave them current: the frame is drawn into them); the constructor and the destructor touch
// no other context and restore the ones that were current before. A context becomes current at
// creation only when its library had none current.
//
// Several windows may live at once: SDL's video is started by the first window and given back
// by the last one, and the events that one window's NewFrame pumps for another window are kept
// for that window. Windows are made and dropped one at a time.
//
// Errors are reported through kvu_error. When it returns, the operation stops: a window whose
// creation failed has no SDL window and reports a close request from NewFrame.
class Window {
 public:
  Window(const std::string& title, int32_t width, int32_t height, const WindowConfig& config);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Handles the pending events and starts a Dear ImGui frame. Returns whether a quit or close was
  // requested (once set, it stays set). Throws FrameOfAnotherThread (ui_contexts.h), changing
  // nothing, while another thread's frame is in progress.
  bool NewFrame();
  // Ends the frame when it is still open (a renderer may have ended it already). In a process
  // made by fork() from the one whose SDL the window uses, reports (as NewFrame and Present do)
  // and ends nothing. Makes the window's contexts current first. With the frame open, throws
  // FrameOfAnotherThread, changing nothing, while another thread's frame is in progress (this
  // window's frame begun on another thread included); with it not open, ends nothing and makes the
  // contexts current only when no other thread's frame is in progress.
  void EndFrame();
  // Shows the frame. Offscreen modes: `pixels` must hold width x height RGB rows, top first, with
  // nothing between rows. Modes 2 and 3 swap the GL buffers; modes 0 and 1 do nothing.
  void Present(const uint8_t* pixels, size_t size);

  // The sizes, the scale and the dropped path may be read on any thread, also while the window's
  // own thread is inside NewFrame: each is read whole, without a lock.
  int32_t width() const { return width_.load(std::memory_order_relaxed); }
  int32_t height() const { return height_.load(std::memory_order_relaxed); }
  int32_t pixel_width() const { return pixel_width_.load(std::memory_order_relaxed); }
  int32_t pixel_height() const { return pixel_height_.load(std::memory_order_relaxed); }
  float scale() const { return scale_.load(std::memory_order_relaxed); }
  GraphicsMode graphics_mode() const { return config_.graphics_mode; }
  const WindowConfig& config() const { return config_; }
  uint64_t native_handle() const { return native_handle_; }
  bool close_requested() const { return close_requested_; }
  // Moves the waiting dropped path out ("" when none).
  std::string TakeDropFile();

  SDL_Window* sdl_window() const { return sdl_window_; }
  SDL_Renderer* sdl_renderer() const { return sdl_renderer_; }
  ImGuiContext* imgui_context() const { return imgui_context_; }
  ImPlotContext* plot_context() const { return plot_context_; }

 private:
  void Create(const std::string& title, int32_t requested_width, int32_t requested_height);
  void Release();
  // Ends the frame of the window's context if it is open; the contexts are current.
  void EndOpenFrame();
  void HandleEvent(SDL_Event& event);
  void UpdateSizes();

  std::atomic<int32_t> width_{0};
  std::atomic<int32_t> height_{0};
  std::atomic<int32_t> pixel_width_{0};
  std::atomic<int32_t> pixel_height_{0};
  std::atomic<float> scale_{1.0f};
  WindowConfig config_;
  uint64_t native_handle_ = 0;
  SDL_Window* sdl_window_ = nullptr;
  SDL_Renderer* sdl_renderer_ = nullptr;
  bool close_requested_ = false;
  // The last dropped path not yet taken (null when none), handed over whole between threads.
  std::atomic<std::string*> drop_file_{nullptr};

  bool holds_sdl_video_ = false;  // counted among the windows that keep SDL's video started
  bool backend_initialised_ = false;
  void* gl_context_ = nullptr;
  uint32_t window_id_ = 0;
  ImGuiContext* imgui_context_ = nullptr;
  ImPlotContext* plot_context_ = nullptr;
  // Events pumped by another window's NewFrame for this one.
  struct PendingEvents;
  std::unique_ptr<PendingEvents> pending_;
};

}  // namespace kinevo::studio
