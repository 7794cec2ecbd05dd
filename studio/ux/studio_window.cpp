// The Studio's SDL2 window.
#include "studio/ux/studio_window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl2.h>
#include <imgui_internal.h>
#include <kinevo/kinevo.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "platform/plot/plot.h"
#include "platform/process/fork_gate.h"
#include "platform/process/fork_generation.h"
#include "platform/process/held_across_fork.h"
#include "platform/process/never_destroyed.h"
#include "studio/ux/assets.h"
#include "studio/ux/studio_fonts.h"
#include "studio/ux/ui_contexts.h"

// X11 last: its macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>

// Asked for by every target that links the library (kv_fork_handler_list), so that the linker
// takes the library's list of fork handlers in.
extern "C" {
extern const bool kv_fork_handlers_kv_studio_window;
const bool kv_fork_handlers_kv_studio_window = true;
}

namespace kinevo::studio {

struct Window::PendingEvents {
  std::deque<SDL_Event> events;
};

namespace {

struct ModeName {
  const char* name;
  GraphicsMode mode;
};

constexpr ModeName kModeNames[] = {
    {"opengl", GraphicsMode::OPENGL},
    {"vulkan", GraphicsMode::VULKAN},
    {"vulkan_software", GraphicsMode::VULKAN_SOFTWARE},
    {"web", GraphicsMode::WEB},
    {"webgl", GraphicsMode::WEB},
    {"opengl_headless", GraphicsMode::OPENGL_HEADLESS},
    {"opengl_software", GraphicsMode::OPENGL_SOFTWARE},
};

constexpr float kReferenceDpi = 96.0f;
constexpr float kDoubleClickTime = 0.5f;      // seconds
constexpr float kDoubleClickMaxDist = 32.0f;  // pixels at scale 1
constexpr int kMultisampleSamples = 16;
constexpr int kRgbBytes = 3;
// X sets a window's title in one property change: 24 bytes besides the title and, for a request
// past the connection's basic size, 4 more for its length.
constexpr size_t kTitleRequestBytes = 24 + 4;

// The live windows, so that events pumped by one window reach the one they belong to. Windows are
// used from one thread; the lock only keeps the list itself sound.
constinit std::mutex live_windows_mutex;
constinit NeverDestroyed<std::vector<Window*>> live_windows;  // used until exit

std::mutex& LiveMutex() {
  return live_windows_mutex;
}

std::vector<Window*>& LiveWindows() {
  return *live_windows;
}

// SDL's video talks to the display over the connection of the process that started it. A child
// made by fork() while it was started shares that connection's socket: whatever the child sent or
// read there (a new window, an event poll, a window's teardown) would break the parent's stream,
// so windows there are refused and their teardown is left undone. SDL cannot let go of the
// connection it holds without talking over it, so the child stays refused after it dropped what it
// inherited. A child forked while no window held SDL's video starts its own. Forks are counted in
// each child; the count of the process that started SDL is kept. SDL's start and end, its hints,
// and every display connection of the process opened or closed are stretches of the fork gate
// (WINDOW_SYSTEM): a fork waits for them, and a child forked amid one that the fork could not wait
// out (a display that never answers) finds SDL's state half made and is refused windows too.
constexpr char kForkedWindowError[] =
    "The window's display connection was opened in another process (before fork()); make and use "
    "windows in that process only.";
// The fork generation whose SDL's video is started or being started; -1 while this code holds no
// start. Set before the start begins, so that no child sees a half-started SDL as not started.
std::atomic<int64_t> sdl_started_in_fork{-1};

// SDL's start turns SIGINT and SIGTERM into a quit request that the windows' next frame reads,
// where their handlers were the default ones; its end puts the default back. In a child made by
// fork() while SDL was started, the request would go to the parent's SDL, which nothing of the
// child reads: the child would not end. The child's fork handler puts back what SDL found.
constexpr int kSignalsSdlTakes[] = {SIGINT, SIGTERM};
struct TakenSignal {
  struct sigaction found;    // the signal's action before SDL's start
  void (*sdl_handler)(int);  // the handler SDL put in its place; null when none
};
TakenSignal taken_signals[std::size(kSignalsSdlTakes)];  // written by SDL's start only

// A stretch that changes SDL's process-wide state (fork_gate.h). It never reports: a report runs
// Python handlers, which wait for the interpreter lock that a thread forking through os.fork holds
// while its fork waits for the stretch.
class SdlWork : public ForkGateStretch {
 public:
  SdlWork() : ForkGateStretch(StretchKind::WINDOW_SYSTEM) {}
};

// A stretch of OpenGL (or Vulkan) driver work (fork_gate.h): loading the driver for a window,
// making or ending its context, swapping its frames. Mesa holds locks of the whole process
// meanwhile.
class WindowDriverWork : public ForkGateStretch {
 public:
  WindowDriverWork() : ForkGateStretch(StretchKind::DRIVER_WORK) {}
};

// Windows with these flags load a driver as they are made, and unload it as the last goes.
constexpr uint32_t kDriverWindowFlags = SDL_WINDOW_OPENGL | SDL_WINDOW_VULKAN;

SDL_Window* CreateSdlWindow(const char* title, int32_t width, int32_t height, uint32_t flags) {
  std::optional<WindowDriverWork> work;
  if (flags & kDriverWindowFlags) work.emplace();
  return SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                          flags);
}

void DestroySdlWindow(SDL_Window* window) {
  std::optional<WindowDriverWork> work;
  if (SDL_GetWindowFlags(window) & kDriverWindowFlags) work.emplace();
  SDL_DestroyWindow(window);
}

bool SdlOfAnotherProcess() {
  const int64_t started = sdl_started_in_fork.load(std::memory_order_relaxed);
  return (started >= 0 && started != ForkGeneration()) || ForkedAmid(StretchKind::WINDOW_SYSTEM);
}

// Reports and returns true when SDL belongs to the process that forked this one.
bool RefusedAfterWindowFork() {
  if (!SdlOfAnotherProcess()) return false;
  kvu_error("%s", kForkedWindowError);
  return true;
}

// The windows of this process that hold SDL's video. Windows are made and dropped one at a time,
// as SDL's video requires (the Python binding's windows take turns).
int sdl_video_windows = 0;

// The video driver SDL chose at this process's first start ("x11"), asked for again at each later
// start.
constinit NeverDestroyed<std::string> first_video_driver;  // used until exit

std::string& FirstVideoDriver() {
  return *first_video_driver;
}

// A later start of SDL's video opens a new display connection right after the last one closed,
// and an X server now and then hangs up on such a connection at once (1 in 10 on a busy Xvfb);
// SDL would then quietly pick another driver ("offscreen", with no window on the screen). The
// start asks for the first start's driver and is tried again, a moment later, a few times.
constexpr int kVideoStartAttempts = 5;
constexpr int kVideoStartPauseMs = 20;  // doubled after each failed attempt

// Without a display SDL falls back to a video driver that shows nothing ("offscreen", "dummy"):
// a window made there would run its frames with no one to see them. Such a driver serves only
// when it was asked for by name (SDL_VIDEODRIVER).
bool ShowsNothing(const char* driver) {
  return driver != nullptr &&
         (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

void ReportNoDisplay(const char* driver) {
  const char* display = std::getenv("DISPLAY");
  const std::string why = display == nullptr || *display == '\0'
                              ? std::string("DISPLAY is not set")
                              : std::string("cannot open display '") + display + "'";
  kvu_error(
      "Error initializing SDL: no display to show a window on (%s; SDL found only its \"%s\" "
      "driver, which shows nothing). A window needs an X display: run under xvfb-run (see the "
      "README), or stream the Studio to a browser with headless_ui.HeadlessUi.",
      why.c_str(), driver);
}

enum class VideoStart { STARTED, SHOWS_NOTHING, FAILED };

// One attempt at starting SDL's video, in a stretch of its own. SHOWS_NOTHING when SDL fell back to
// a driver that shows nothing, not asked for by name: that driver's name goes to `shows_nothing`,
// and the video is given back.
VideoStart TryToStartSdlVideo(bool driver_asked_for, std::string* shows_nothing) {
  SdlWork work;
  sdl_started_in_fork.store(ForkGeneration(), std::memory_order_relaxed);
  for (size_t i = 0; i < std::size(kSignalsSdlTakes); ++i) {
    sigaction(kSignalsSdlTakes[i], nullptr, &taken_signals[i].found);
    taken_signals[i].sdl_handler = nullptr;
  }
  VideoStart start = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0 ? VideoStart::STARTED
                                                                              : VideoStart::FAILED;
  if (start == VideoStart::STARTED && !driver_asked_for &&
      ShowsNothing(SDL_GetCurrentVideoDriver())) {
    *shows_nothing = SDL_GetCurrentVideoDriver();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    start = VideoStart::SHOWS_NOTHING;
  }
  if (start != VideoStart::STARTED) {
    sdl_started_in_fork.store(-1, std::memory_order_relaxed);
    return start;
  }
  for (size_t i = 0; i < std::size(kSignalsSdlTakes); ++i) {
    struct sigaction now;
    if (sigaction(kSignalsSdlTakes[i], nullptr, &now) == 0 &&
        now.sa_handler != taken_signals[i].found.sa_handler) {
      taken_signals[i].sdl_handler = now.sa_handler;
    }
  }
  if (FirstVideoDriver().empty()) {
    const char* driver = SDL_GetCurrentVideoDriver();
    FirstVideoDriver() = driver ? driver : "";
  }
  return start;
}

void SetVideoDriverHint(const char* driver) {
  SdlWork work;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
}

bool StartSdlVideo() {
  const bool driver_asked_for = SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr;
  const bool pinned = !FirstVideoDriver().empty() && !driver_asked_for;
  const char* display = std::getenv("DISPLAY");
  const bool display_named = display != nullptr && *display != '\0';
  if (pinned) SetVideoDriverHint(FirstVideoDriver().c_str());
  int pause_ms = kVideoStartPauseMs;
  bool started = false;
  std::string shows_nothing;  // the driver SDL fell back to, when it showed nothing
  for (int attempt = 1; attempt <= kVideoStartAttempts && !started; ++attempt) {
    const VideoStart start = TryToStartSdlVideo(driver_asked_for, &shows_nothing);
    started = start == VideoStart::STARTED;
    if (start == VideoStart::SHOWS_NOTHING) {
      // The display refused the connection (the first start too can meet a busy server's hang
      // up), or there is none: tried again while a display is named.
      if (!display_named) break;
    } else if (!started && !pinned) {
      break;  // nothing asked for: SDL has tried every driver already
    }
    if (!started && attempt < kVideoStartAttempts) {
      SDL_Delay(static_cast<uint32_t>(pause_ms));
      pause_ms *= 2;
    }
  }
  if (pinned) SetVideoDriverHint(nullptr);
  if (!started && !shows_nothing.empty()) {
    ReportNoDisplay(shows_nothing.c_str());
    return false;
  }
  if (!started) {
    kvu_error("Error initializing SDL: %s", SDL_GetError());
    return false;
  }
  return true;
}

// SDL's video and events are started by the first window that needs them and given back when the
// last such window goes. SDL counts the starts of each subsystem in eight bits, so a start per
// window would wrap after 255 live windows, and the start after that would restart the video,
// destroying every live window's SDL window under it (their calls would then read sizes SDL never
// wrote): one start stands for all the windows. Reports (kvu_error) and returns false on failure.
bool HoldSdlVideo() {
  if (sdl_video_windows == 0 && !StartSdlVideo()) return false;
  ++sdl_video_windows;
  return true;
}

// The last window of this process that held SDL's video gives its start back: the display
// connection closes, and a child forked from now on starts its own.
void LetGoOfSdlVideo() {
  if (--sdl_video_windows > 0) return;
  SdlWork work;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  sdl_started_in_fork.store(-1, std::memory_order_relaxed);
}

// In the child, on its only thread: any start of SDL noted is the parent's (or an ancestor's).
// Each signal whose handler is still SDL's gets back the action SDL found.
void PutBackSignalsInChild() {
  if (sdl_started_in_fork.load(std::memory_order_relaxed) < 0) return;
  for (size_t i = 0; i < std::size(kSignalsSdlTakes); ++i) {
    struct sigaction now;
    if (taken_signals[i].sdl_handler && sigaction(kSignalsSdlTakes[i], nullptr, &now) == 0 &&
        now.sa_handler == taken_signals[i].sdl_handler) {
      sigaction(kSignalsSdlTakes[i], &taken_signals[i].found, nullptr);
    }
  }
}

// The window library's list of fork handlers (fork_handlers.h): the live windows' lock is held
// across fork(), as only the list is read or changed under it, and a child gets back the signal
// handlers that the parent's SDL took.
void RegisterWindowForkHandlers() {
  RegisterForkHandlers(MutexHeldAcrossFork<&LiveMutex>());
  RegisterForkHandlers({nullptr, nullptr, &PutBackSignalsInChild});
}

[[gnu::init_priority(kWindowForkHandlers)]] const ForkHandlerList window_fork_handlers(
    &RegisterWindowForkHandlers);

// The SDL window an event belongs to; 0 for events of the whole application.
uint32_t EventWindowId(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      return event.window.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      return event.drop.windowID;
    case SDL_MOUSEMOTION:
      return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return event.button.windowID;
    case SDL_MOUSEWHEEL:
      return event.wheel.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return event.key.windowID;
    case SDL_TEXTINPUT:
      return event.text.windowID;
    case SDL_TEXTEDITING:
      return event.edit.windowID;
    default:
      return 0;
  }
}

bool IsApplicationClose(const SDL_Event& event) {
  return event.type == SDL_QUIT || event.type == SDL_APP_WILLENTERBACKGROUND;
}

// Frees what SDL allocated for an event that is dropped unhandled.
void FreeEvent(SDL_Event& event) {
  if ((event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) && event.drop.file) {
    SDL_free(event.drop.file);
    event.drop.file = nullptr;
  }
}

// A window's contexts, current on this thread alone while it sets them up or takes them down:
// another thread's frame may be drawing meanwhile.
using ContextScope = ContextsOfThisThread;

// A size in window units times the display scale, toward zero. SDL refuses the sizes it cannot
// make ("Window is too large."); those past 32 bits are held there, beyond its limit too.
int32_t ScaledSize(int32_t size, float scale) {
  const double scaled = std::trunc(static_cast<double>(size) * scale);
  return static_cast<int32_t>(std::clamp(scaled, 1.0, static_cast<double>(INT32_MAX)));
}

// The longest title that the window's display connection takes, in bytes of UTF-8: an X server
// answers a longer one (a request past its largest) with an error that ends the process. None
// where nothing is known to bound it.
std::optional<size_t> LongestTitle(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    Display* display = info.info.x11.display;
    long units = XExtendedMaxRequestSize(display);  // 0 without big requests
    if (units <= 0) units = XMaxRequestSize(display);
    return static_cast<size_t>(units) * 4 - kTitleRequestBytes;
  }
#endif
  return std::nullopt;
}

}  // namespace

GraphicsMode ParseGraphicsMode(std::string_view name, GraphicsMode fallback) {
  if (name.empty()) return fallback;
  for (const ModeName& entry : kModeNames) {
    if (name == entry.name) return entry.mode;
  }
  const std::string copy(name);
  kvu_error("Unsupported graphics mode: %s", copy.c_str());
  return fallback;
}

bool IsOffscreenMode(GraphicsMode mode) {
  return mode == GraphicsMode::OPENGL_HEADLESS || mode == GraphicsMode::OPENGL_SOFTWARE;
}

float DisplayScale(std::string_view video_driver, bool have_dpi, float diagonal_dpi) {
  float scale = 1.0f;
  if (video_driver != "wayland" && have_dpi && std::isfinite(diagonal_dpi)) {
    scale = std::max(diagonal_dpi, kReferenceDpi) / kReferenceDpi;
  }
  return std::max(scale, 1.0f);
}

Window::Window(const std::string& title, int32_t width, int32_t height, const WindowConfig& config)
    : width_(width), height_(height), config_(config), pending_(new PendingEvents) {
  {
    std::lock_guard<std::mutex> lock(LiveMutex());
    LiveWindows().push_back(this);
  }
  try {
    Create(title, width, height);
  } catch (...) {
    Release();
    throw;
  }
  // A creation stopped by a returning error report leaves a window that only asks to close.
  if (!sdl_window_ || !backend_initialised_) close_requested_ = true;
}

Window::~Window() {
  Release();
  delete drop_file_.exchange(nullptr);
}

void Window::Create(const std::string& title, int32_t requested_width, int32_t requested_height) {
  const GraphicsMode mode = config_.graphics_mode;
  if (static_cast<uint32_t>(mode) > static_cast<uint32_t>(kLastGraphicsMode)) {
    kvu_error("Unsupported window config: %d", static_cast<int>(mode));
    return;
  }

  // Nothing of SDL is touched in a process whose SDL is another's, or half made.
  if (RefusedAfterWindowFork()) return;
  {
    // SDL's hints (and, once its video runs, its GL attributes) are the process's.
    SdlWork work;
    if (IsOffscreenMode(mode)) {
      SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
      SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 1);
      SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, kMultisampleSamples);
    }
  }
  if (!HoldSdlVideo()) return;
  holds_sdl_video_ = true;

  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (mode == GraphicsMode::VULKAN || mode == GraphicsMode::VULKAN_SOFTWARE)
    flags |= SDL_WINDOW_VULKAN;
  if (mode == GraphicsMode::WEB) {
    flags |= SDL_WINDOW_OPENGL;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  }

  const char* driver = SDL_GetCurrentVideoDriver();
  float dpi = 0.0f;
  const bool have_dpi = SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) == 0;
  const float s = DisplayScale(driver ? driver : "", have_dpi, dpi);

  if (requested_width < 1 || requested_height < 1) {
    kvu_error("Error creating window: %s", "the width and height must be positive");
    return;
  }
  const int32_t width = ScaledSize(requested_width, s);
  const int32_t height = ScaledSize(requested_height, s);
  width_ = width;
  height_ = height;
  // The title comes once the window's display connection can say how long a title it takes.
  const uint32_t base_flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  sdl_window_ = CreateSdlWindow("", width, height, flags);
  if (!sdl_window_ && flags != base_flags) {
    // The Vulkan and OpenGL ES modes need drivers that may be missing; after the report (when
    // it returns) the window opens in OpenGL mode.
    kvu_error("Error creating window: %s", SDL_GetError());
    config_.graphics_mode = GraphicsMode::OPENGL;
    sdl_window_ = CreateSdlWindow("", width, height, base_flags);
  }
  if (!sdl_window_) {
    kvu_error("Error creating window: %s", SDL_GetError());
    return;
  }
  window_id_ = SDL_GetWindowID(sdl_window_);
  const std::optional<size_t> longest_title = LongestTitle(sdl_window_);
  if (longest_title && title.size() > *longest_title) {
    kvu_error("Error creating window: the title is %zu bytes long; at most %zu bytes fit.",
              title.size(), *longest_title);
    return;
  }
  SDL_SetWindowTitle(sdl_window_, title.c_str());

  imgui_context_ = CreateStudioImGuiContext();
  plot_context_ = CreateStudioPlotContext();
  ContextScope scope(imgui_context_, plot_context_);

  ImGuiIO& io = ImGui::GetIO();
  io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  io.IniFilename = nullptr;
  io.MouseDoubleClickTime = kDoubleClickTime;
  io.MouseDoubleClickMaxDist = kDoubleClickMaxDist * s;
  // Dear ImGui 1.92.2 has no single-click delay; the float after MouseDoubleClickMaxDist is the
  // drag threshold (6 px), which keeps its default. The Dear ImGui built here has no docking and
  // no per-monitor DPI flags either.
  ImGui::StyleColorsDark();

  if (!ImGui_ImplSDL2_InitForOther(sdl_window_)) {
    kvu_error("Error creating window: %s", "the Dear ImGui SDL2 backend did not start");
    return;
  }
  backend_initialised_ = true;

  ImGuiStyle& style = ImGui::GetStyle();
  style.ScaleAllSizes(s);
  style.FontScaleDpi = s;

  if (config_.load_fonts) LoadStudioFonts(&ReadFontResource);

  if (config_.graphics_mode == GraphicsMode::WEB) {
    {
      WindowDriverWork work;
      gl_context_ = SDL_GL_CreateContext(sdl_window_);
      if (gl_context_) SDL_GL_MakeCurrent(sdl_window_, static_cast<SDL_GLContext>(gl_context_));
    }
    if (!gl_context_) {
      kvu_error("Error creating window: %s", SDL_GetError());
      config_.graphics_mode = GraphicsMode::OPENGL;  // when the report returns
    }
  }

  if (IsOffscreenMode(mode)) {
    sdl_renderer_ = SDL_CreateRenderer(sdl_window_, -1, SDL_RENDERER_SOFTWARE);
    if (!sdl_renderer_) {
      kvu_error("Error creating window: %s", SDL_GetError());
      return;
    }
  } else {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl_window_, &info)) {
      switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
        case SDL_SYSWM_X11:
          native_handle_ = static_cast<uint64_t>(info.info.x11.window);
          break;
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
        case SDL_SYSWM_WAYLAND:
          native_handle_ = reinterpret_cast<uintptr_t>(info.info.wl.surface);
          break;
#endif
        default:
          break;
      }
    }
  }

  UpdateSizes();
}

void Window::Release() {
  {
    std::lock_guard<std::mutex> lock(LiveMutex());
    auto& live = LiveWindows();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }
  // Everything below talks to the display (the backend frees its cursors there too).
  if (SdlOfAnotherProcess()) return;
  if (pending_) {
    for (SDL_Event& event : pending_->events) FreeEvent(event);
    pending_->events.clear();
  }
  if (imgui_context_) {
    {
      ContextScope scope(imgui_context_, plot_context_);
      if (backend_initialised_) ImGui_ImplSDL2_Shutdown();
      backend_initialised_ = false;
    }
    // Each destroy leaves the current context alone unless it is the one destroyed.
    DestroyStudioPlotContext(plot_context_);
    DestroyStudioImGuiContext(imgui_context_);
    plot_context_ = nullptr;
    imgui_context_ = nullptr;
  }
  if (gl_context_) {
    WindowDriverWork work;
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl_context_));
    gl_context_ = nullptr;
  }
  if (sdl_renderer_) {
    SDL_DestroyRenderer(sdl_renderer_);
    sdl_renderer_ = nullptr;
  }
  if (sdl_window_) {
    DestroySdlWindow(sdl_window_);
    sdl_window_ = nullptr;
  }
  if (holds_sdl_video_) {
    holds_sdl_video_ = false;
    LetGoOfSdlVideo();
  }
}

void Window::UpdateSizes() {
  int32_t pixel_width = 0;
  int32_t pixel_height = 0;
  SDL_GL_GetDrawableSize(sdl_window_, &pixel_width, &pixel_height);
  pixel_width_ = pixel_width;
  pixel_height_ = pixel_height;
  const int32_t width = width_;
  scale_ = width > 0 ? static_cast<float>(pixel_width) / static_cast<float>(width) : 1.0f;
}

void Window::HandleEvent(SDL_Event& event) {
  ImGui_ImplSDL2_ProcessEvent(&event);
  if (IsApplicationClose(event)) {
    close_requested_ = true;
  } else if (event.type == SDL_WINDOWEVENT) {
    if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
      close_requested_ = true;
    } else if (event.window.event == SDL_WINDOWEVENT_RESIZED ||
               event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      // SIZE_CHANGED also covers sizes set through SDL, which bring no RESIZED.
      int32_t width = 0;
      int32_t height = 0;
      SDL_GetWindowSize(sdl_window_, &width, &height);
      width_ = width;
      height_ = height;
      UpdateSizes();
    }
  } else if (event.type == SDL_DROPFILE && event.drop.file) {
    // A later drop replaces one not yet read.
    delete drop_file_.exchange(new std::string(event.drop.file));
  }
  FreeEvent(event);
}

bool Window::NewFrame() {
  if (!sdl_window_ || !backend_initialised_) return close_requested_;
  if (RefusedAfterWindowFork()) return true;
  // Makes the contexts current; refused while another thread's frame is in progress.
  FrameStart start(imgui_context_, plot_context_);
  // A frame left open (no Present since the last NewFrame) is ended first.
  EndOpenFrame();

  while (!pending_->events.empty()) {
    SDL_Event event = pending_->events.front();
    pending_->events.pop_front();
    HandleEvent(event);
  }

  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    const uint32_t target = EventWindowId(event);
    if (IsApplicationClose(event)) {
      // Every window closes; the others see the event at their next frame.
      std::lock_guard<std::mutex> lock(LiveMutex());
      for (Window* other : LiveWindows()) {
        if (other != this) other->pending_->events.push_back(event);
      }
    } else if (target != 0 && target != window_id_) {
      std::lock_guard<std::mutex> lock(LiveMutex());
      Window* owner = nullptr;
      for (Window* other : LiveWindows()) {
        if (other->window_id_ == target) owner = other;
      }
      if (owner) {
        owner->pending_->events.push_back(event);  // takes the drop path along
      } else {
        FreeEvent(event);
      }
      continue;
    }
    HandleEvent(event);
  }

  ImGui_ImplSDL2_NewFrame();
  AddBuiltInFontIfNone();
  ImGui::NewFrame();
  return close_requested_;
}

void Window::EndFrame() {
  // Dear ImGui's end of a frame may call SDL (the input method's place) over the display
  // connection.
  if (!imgui_context_ || RefusedAfterWindowFork()) return;
  // With the window's frame not open there is nothing to end, and nothing is refused: the
  // contexts become current unless another thread's frame is in progress, which this call leaves
  // alone. Only the window's own calls open its frame, and they take turns with this one.
  if (!FrameOpen(imgui_context_)) {
    MakeContextsCurrentUnlessOtherFrame(imgui_context_, plot_context_);
    return;
  }
  // Makes the contexts current; refused while another thread's frame is in progress, this
  // window's own frame begun on another thread included (ending it would pull the frame from
  // under that thread's drawing).
  FrameEnd end(imgui_context_, plot_context_);
  EndOpenFrame();
}

void Window::EndOpenFrame() {
  if (imgui_context_->WithinFrameScope) ImGui::EndFrame();
}

void Window::Present(const uint8_t* pixels, size_t size) {
  if (!sdl_window_ || RefusedAfterWindowFork()) return;
  const GraphicsMode mode = config_.graphics_mode;
  if (IsOffscreenMode(mode)) {
    const int32_t width = width_;
    const int32_t height = height_;
    const int64_t expected =
        static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0) * kRgbBytes;
    if (!pixels || static_cast<int64_t>(size) != expected || expected > INT32_MAX) {
      kvu_error("Offscreen mode expects RGB buffer of size %d", static_cast<int>(expected));
      return;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(sdl_window_);
    if (!surface) {
      kvu_error("Window surface is not available: %s", SDL_GetError());
      return;
    }
    // The surface follows the window's pixel size, which may differ from its size in window units
    // until a resize is handled. Never write past it.
    if (surface->w < width || surface->h < height) {
      kvu_error("Window surface of %dx%d pixels cannot hold a %dx%d frame", surface->w, surface->h,
                width, height);
      return;
    }
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
      kvu_error("Window surface is not available: %s", SDL_GetError());
      return;
    }
    // One pass from RGB rows into the surface's own format and pitch (B, G, R, 255 on the usual
    // four-byte surfaces).
    const int converted =
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB24, pixels, width * kRgbBytes,
                          surface->format->format, surface->pixels, surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (converted != 0) {
      kvu_error("Window surface format is not supported: %s", SDL_GetError());
      return;
    }
    SDL_RenderPresent(sdl_renderer_);
  } else if (mode == GraphicsMode::VULKAN_SOFTWARE || mode == GraphicsMode::WEB) {
    WindowDriverWork work;
    SDL_GL_SwapWindow(sdl_window_);
  }
}

std::string Window::TakeDropFile() {
  std::unique_ptr<std::string> path(drop_file_.exchange(nullptr));
  return path ? std::move(*path) : std::string();
}

}  // namespace kinevo::studio
