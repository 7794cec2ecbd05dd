// The Studio window under a virtual X display: offscreen presentation, events, its own contexts.
#include "studio/ux/studio_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <kinevo/kinevo.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/plot/plot.h"
#include "studio/render/render_context.h"
#include "studio/render/scene_view.h"
#include "studio/scene/imgui_bridge.h"
#include "tests/studio/render/test_assets.h"
#include "tests/studio/scene/png_writer.h"
#include "tests/studio/ux/ux_test_support.h"
#include "tests/studio/ux/x_window.h"

// X11 last: its macros (None, Bool, Status) would clash with the headers above.
#include <GL/glx.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::LogCatcher;

// Opens real SDL windows on an X display and checks the pixels they show, the events they report
// and the Dear ImGui and ImPlot contexts they leave current. The fixture starts with no current
// context and with errors returned instead of thrown, so a refused call ends up in a LogCatcher
// and the test goes on. Offscreen tests hand an RGB frame to Present and read the window surface
// back. OpenGL tests draw through a GLX context or the renderer and read the X window itself.
// Pushed events sit in SDL's queue until some window's NewFrame takes them.
class StudioWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_mode_ = kvu_setErrorMode(kvERRMODE_RETURN);
    // A new window makes its own contexts current only when none is, so a context left by an
    // earlier test would change the result.
    ImGui::SetCurrentContext(nullptr);
    ImPlot::SetCurrentContext(nullptr);
  }
  // The error mode outlives the test, so the one found in SetUp is put back for whatever runs next
  // in the process.
  void TearDown() override { kvu_setErrorMode(previous_mode_); }

  // The size is a request: the display scale can enlarge it, so tests read width() and height()
  // afterwards. A failed creation still returns an object, one whose sdl_window() is null.
  static std::unique_ptr<Window> Make(GraphicsMode mode, int w = 64, int h = 32) {
    WindowConfig config;
    config.graphics_mode = mode;
    return std::make_unique<Window>("Studio test", w, h, config);
  }

  // A test pattern of the window's size: red rises to the right, green downwards, blue constant.
  static std::vector<uint8_t> Pattern(const Window& window) {
    // Three bytes per pixel without row padding, the layout Present expects: 64 x 32 pixels take
    // 6144 bytes.
    std::vector<uint8_t> rgb(static_cast<size_t>(window.width()) * window.height() * 3);
    for (int y = 0; y < window.height(); ++y) {
      for (int x = 0; x < window.width(); ++x) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * window.width() + x) * 3];
        // The ramp ends at exactly 255: for width 64, x = 63 gives 63 * 255 / 63. The max() keeps
        // a window one pixel wide from dividing by zero.
        p[0] = static_cast<uint8_t>(x * 255 / std::max(1, window.width() - 1));
        p[1] = static_cast<uint8_t>(y * 255 / std::max(1, window.height() - 1));
        p[2] = 96;
      }
    }
    return rgb;
  }

  // The window surface as RGBA rows.
  static std::vector<uint8_t> ReadSurface(const Window& window, int* w, int* h) {
    // SDL owns this surface and replaces it after a resize, so it is fetched on each call and not
    // freed.
    SDL_Surface* surface = SDL_GetWindowSurface(window.sdl_window());
    *w = surface->w;
    *h = surface->h;
    std::vector<uint8_t> rgba(static_cast<size_t>(surface->w) * surface->h * 4);
    // ABGR8888 names the packed value from its high byte down, which on a little-endian machine
    // lies in memory as R, G, B, A. The source pitch may include padding; the output rows are
    // exactly w * 4 bytes.
    SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                      surface->pitch, SDL_PIXELFORMAT_ABGR8888, rgba.data(), surface->w * 4);
    return rgba;
  }

  static void PushDrop(uint32_t window_id, const char* path) {
    SDL_Event event;
    // Fields not set below, such as the timestamp, get a definite zero.
    std::memset(&event, 0, sizeof event);
    event.type = SDL_DROPFILE;
    // The receiver of a drop event releases the path with SDL_free, so it must come from SDL's
    // allocator and cannot be the caller's pointer.
    event.drop.file = SDL_strdup(path);
    event.drop.windowID = window_id;
    // SDL_PushEvent returns 1 only when the event was queued. A failed ASSERT leaves just this
    // helper; the calling test carries on.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  // `what` is one of the SDL_WINDOWEVENT_ subtypes, and the window ID decides which window the
  // event is meant for.
  static void PushWindowEvent(uint32_t window_id, uint8_t what) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    event.window.windowID = window_id;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

  int previous_mode_ = 0;
};

TEST_F(StudioWindow, OffscreenModesShowTheRgbFrame) {
  for (GraphicsMode mode : {GraphicsMode::OPENGL_HEADLESS, GraphicsMode::OPENGL_SOFTWARE}) {
    auto window = Make(mode);
    ASSERT_NE(window->sdl_window(), nullptr);
    EXPECT_NE(window->sdl_renderer(), nullptr);
    // A zero handle means no outside renderer can present into this window; its picture arrives
    // through Present alone.
    EXPECT_EQ(window->native_handle(), 0u);
    EXPECT_FALSE(window->NewFrame());
    window->EndFrame();
    const std::vector<uint8_t> rgb = Pattern(*window);
    LogCatcher log;
    window->Present(rgb.data(), rgb.size());
    EXPECT_TRUE(log.messages().empty());

    int w = 0, h = 0;
    const std::vector<uint8_t> shown = ReadSurface(*window, &w, &h);
    ASSERT_EQ(w, window->width());
    ASSERT_EQ(h, window->height());
    // One index serves both buffers, at 4 and 3 bytes per pixel, which works because the sizes
    // were just asserted equal. The comparison has no tolerance: the frame must arrive unscaled
    // and opaque.
    for (int i = 0; i < w * h; ++i) {
      ASSERT_EQ(shown[i * 4 + 0], rgb[i * 3 + 0]) << i;
      ASSERT_EQ(shown[i * 4 + 1], rgb[i * 3 + 1]) << i;
      ASSERT_EQ(shown[i * 4 + 2], rgb[i * 3 + 2]) << i;
      ASSERT_EQ(shown[i * 4 + 3], 255) << i;
    }
    kinevo::testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/studio_window_mode" +
                                  std::to_string(static_cast<uint32_t>(mode)) + ".png",
                              w, h, shown);
  }
}

TEST_F(StudioWindow, WrongFrameSizesAreRefusedAndNothingIsDrawn) {
  auto window = Make(GraphicsMode::OPENGL_HEADLESS, 4, 2);
  ASSERT_NE(window->sdl_window(), nullptr);
  const std::vector<uint8_t> black(static_cast<size_t>(window->width()) * window->height() * 3, 0);
  // A known black picture comes first, so that any trace of a refused white frame would show.
  window->Present(black.data(), black.size());
  const size_t expected = black.size();
  // One byte longer than a valid frame, so the largest size passed below still describes memory
  // that exists. At scale 1 a frame is 4 * 2 * 3 = 24 bytes and the sizes tried are 23, 25 and 0.
  const std::vector<uint8_t> white(expected + 1, 255);
  for (size_t size : {expected - 1, expected + 1, size_t{0}}) {
    // A new catcher per size makes the expected count one each time.
    LogCatcher log;
    window->Present(size ? white.data() : nullptr, size);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0],
              "Offscreen mode expects RGB buffer of size " + std::to_string(expected));
    int w = 0, h = 0;
    const std::vector<uint8_t> shown = ReadSurface(*window, &w, &h);
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i], i % 4 == 3 ? 255 : 0) << i;  // still black
    }
  }
}

TEST_F(StudioWindow, AFrameLargerThanTheSurfaceIsRefused) {
  auto window = Make(GraphicsMode::OPENGL_HEADLESS, 64, 48);
  ASSERT_NE(window->sdl_window(), nullptr);
  const int old_w = window->width(), old_h = window->height();
  // The resize goes through SDL directly, so the window object does not learn of it yet.
  SDL_SetWindowSize(window->sdl_window(), old_w / 2, old_h / 2);
  // Let the resize reach SDL (not yet the window: its NewFrame has not run).
  SDL_Surface* surface = nullptr;
  // The X server answers in its own time; this waits up to 200 * 10 ms, about two seconds. Pumping
  // only gathers events and leaves the resize in the queue for the later NewFrame.
  for (int i = 0; i < 200; ++i) {
    SDL_PumpEvents();
    surface = SDL_GetWindowSurface(window->sdl_window());
    if (surface && surface->w < old_w) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(surface && surface->w < old_w);
  // The recorded size must still be the old one, or the next Present would not meet the mismatch
  // this test is about.
  EXPECT_EQ(window->width(), old_w);

  const std::vector<uint8_t> rgb = Pattern(*window);
  {
    LogCatcher log;
    // The byte count is right for the recorded size, so the length check passes and only a
    // comparison with the real surface can refuse the frame.
    window->Present(rgb.data(), rgb.size());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("cannot hold"), std::string::npos) << log.messages()[0];
  }
  window->NewFrame();  // takes the resize
  EXPECT_EQ(window->width(), old_w / 2);
  EXPECT_EQ(window->height(), old_h / 2);
  // The pattern is built anew because the valid byte count shrank with the window, to about a
  // quarter.
  const std::vector<uint8_t> smaller = Pattern(*window);
  LogCatcher log;
  window->Present(smaller.data(), smaller.size());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(StudioWindow, DropsAreReportedOnceAndCloseStays) {
  auto window = Make(GraphicsMode::OPENGL_HEADLESS);
  ASSERT_NE(window->sdl_window(), nullptr);
  const uint32_t id = SDL_GetWindowID(window->sdl_window());
  EXPECT_EQ(window->TakeDropFile(), "");
  // Two drops before a single frame: the later path replaces the earlier one, and taking it
  // empties the slot.
  PushDrop(id, "/tmp/first.xml");
  PushDrop(id, "/tmp/second.xml");
  EXPECT_FALSE(window->NewFrame());
  EXPECT_EQ(window->TakeDropFile(), "/tmp/second.xml");
  EXPECT_EQ(window->TakeDropFile(), "");

  PushWindowEvent(id, SDL_WINDOWEVENT_CLOSE);
  EXPECT_TRUE(window->NewFrame());
  // The first NewFrame used up the close event, so the second true comes from a state the window
  // remembers.
  EXPECT_TRUE(window->NewFrame());
  EXPECT_TRUE(window->close_requested());
}

TEST_F(StudioWindow, InterfaceSettingsAndOwnContexts) {
  auto window = Make(GraphicsMode::OPENGL);
  ASSERT_NE(window->sdl_window(), nullptr);
  EXPECT_NE(window->native_handle(), 0u);  // the X11 window
  EXPECT_EQ(window->sdl_renderer(), nullptr);
  // None was current: the window's contexts became current.
  EXPECT_EQ(ImGui::GetCurrentContext(), window->imgui_context());
  EXPECT_EQ(ImPlot::GetCurrentContext(), window->plot_context());
  // The ratio of the real width to the requested 64 is the display scale: a width of 96 gives 1.5.
  const float s = static_cast<float>(window->width()) / 64;
  ImGuiIO& io = ImGui::GetIO();
  // With no file name Dear ImGui neither loads nor saves a settings file by itself.
  EXPECT_EQ(io.IniFilename, nullptr);
  // The flag tells Dear ImGui that the renderer serves texture requests, so NewFrame can run
  // without a font atlas built beforehand.
  EXPECT_TRUE(io.BackendFlags & ImGuiBackendFlags_RendererHasTextures);
  EXPECT_EQ(std::string(io.BackendPlatformName).rfind("imgui_impl_sdl2", 0), 0u);
  EXPECT_FLOAT_EQ(io.MouseDoubleClickTime, 0.5f);
  // The double-click distance grows with the display, to 48 pixels at scale 1.5, while the drag
  // threshold below stays at 6. The tolerance covers a width cut to whole pixels.
  EXPECT_NEAR(io.MouseDoubleClickMaxDist, 32 * s, 0.5f);
  EXPECT_FLOAT_EQ(io.MouseDragThreshold, 6.0f);
  EXPECT_NEAR(ImGui::GetStyle().FontScaleDpi, s, 0.05f);
  EXPECT_GT(window->scale(), 0.0f);

  LogCatcher log;
  EXPECT_FALSE(window->NewFrame());
  window->Present(nullptr, 0);  // mode 0: nothing to do
  const uint8_t byte = 7;
  // One byte would be a wrong size offscreen; in OpenGL mode the buffer is ignored and nothing is
  // reported.
  window->Present(&byte, 1);
  window->EndFrame();
  EXPECT_TRUE(log.messages().empty());
}

// Vulkan needs a driver with window surfaces (none on a machine without a GPU or Mesa's Vulkan
// drivers); without one the error is reported and, when the report returns, the window opens in
// OpenGL mode.
TEST_F(StudioWindow, VulkanAndWebModesOpenTheirWindowsOrFallBack) {
  for (GraphicsMode mode :
       {GraphicsMode::VULKAN, GraphicsMode::VULKAN_SOFTWARE, GraphicsMode::WEB}) {
    LogCatcher log;
    auto window = Make(mode);
    ASSERT_NE(window->sdl_window(), nullptr);
    EXPECT_NE(window->native_handle(), 0u);
    EXPECT_EQ(window->sdl_renderer(), nullptr);
    const uint32_t flags = SDL_GetWindowFlags(window->sdl_window());
    // An empty log means the requested mode really opened, so the mode and the SDL flags must
    // agree: Vulkan modes carry the Vulkan flag, the web mode the OpenGL one.
    if (log.messages().empty()) {
      EXPECT_EQ(window->graphics_mode(), mode);
      EXPECT_EQ((flags & SDL_WINDOW_VULKAN) != 0, mode != GraphicsMode::WEB)
          << static_cast<uint32_t>(mode);
      EXPECT_EQ((flags & SDL_WINDOW_OPENGL) != 0, mode == GraphicsMode::WEB)
          << static_cast<uint32_t>(mode);
    } else {
      ASSERT_EQ(log.messages().size(), 1u);
      EXPECT_EQ(log.messages()[0].rfind("Error creating window: ", 0), 0u) << log.messages()[0];
      GTEST_LOG_(INFO) << "mode " << static_cast<uint32_t>(mode) << ": " << log.messages()[0];
      EXPECT_EQ(window->graphics_mode(), GraphicsMode::OPENGL);
    }
    EXPECT_FALSE(window->NewFrame());
    window->EndFrame();
    window->Present(nullptr, 0);
    // The catcher spans creation and the frame, so a fallback error followed by one from the frame
    // would count two.
    EXPECT_LE(log.messages().size(), 1u) << static_cast<uint32_t>(mode);
  }
}

TEST_F(StudioWindow, CreationErrorsStopAndLeaveAClosedWindow) {
  LogCatcher log;
  // A value outside the enumeration gets no OpenGL fallback: the window stays closed.
  auto window = Make(static_cast<GraphicsMode>(9));
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0], "Unsupported window config: 9");
  EXPECT_EQ(window->sdl_window(), nullptr);
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  // A closed window answers true, as after a close request, so a loop that runs until then ends at
  // once.
  EXPECT_TRUE(window->NewFrame());
  window->Present(nullptr, 0);
  EXPECT_EQ(log.messages().size(), 1u);

  for (auto [w, h] : {std::pair{0, 10}, std::pair{10, -1}}) {
    auto empty = Make(GraphicsMode::OPENGL_HEADLESS, w, h);
    EXPECT_EQ(empty->sdl_window(), nullptr);
    EXPECT_TRUE(empty->NewFrame());
  }
  // One message from the unknown mode and one for each bad size.
  ASSERT_EQ(log.messages().size(), 3u);
  EXPECT_EQ(log.messages()[2], "Error creating window: the width and height must be positive");
}

// Draws one frame with a named window into whatever context is current.
void DrawPanel(const char* name) {
  // Begin needs its End whatever it returns, so the result is not looked at.
  ImGui::Begin(name);
  ImGui::TextUnformatted(name);
  ImGui::End();
}

// Dear ImGui keeps a window in this list after it stops being drawn, so the answer covers earlier
// frames too. The context need not be current.
bool HasWindow(ImGuiContext* context, const char* name) {
  for (ImGuiWindow* w : context->Windows) {
    if (std::strcmp(w->Name, name) == 0) return true;
  }
  return false;
}

TEST_F(StudioWindow, TwoWindowsKeepTheirContextsAndEvents) {
  auto a = Make(GraphicsMode::OPENGL_HEADLESS);
  auto b = Make(GraphicsMode::OPENGL_SOFTWARE);
  ASSERT_NE(a->sdl_window(), nullptr);
  ASSERT_NE(b->sdl_window(), nullptr);
  EXPECT_EQ(ImGui::GetCurrentContext(), a->imgui_context());  // the first stays current

  // A drop on b, pumped by a's frame, waits for b.
  PushDrop(SDL_GetWindowID(b->sdl_window()), "/tmp/for_b.xml");
  // SDL has one event queue for the process, so a's frame also takes b's drop and has to keep it
  // for b by window ID.
  a->NewFrame();
  EXPECT_EQ(ImGui::GetCurrentContext(), a->imgui_context());
  DrawPanel("PanelA");
  a->EndFrame();
  EXPECT_EQ(a->TakeDropFile(), "");

  b->NewFrame();
  // NewFrame switches to the window's own contexts, which is what sends the following panel to b.
  EXPECT_EQ(ImGui::GetCurrentContext(), b->imgui_context());
  EXPECT_EQ(ImPlot::GetCurrentContext(), b->plot_context());
  DrawPanel("PanelB");
  b->EndFrame();
  EXPECT_EQ(b->TakeDropFile(), "/tmp/for_b.xml");

  EXPECT_TRUE(HasWindow(a->imgui_context(), "PanelA"));
  EXPECT_FALSE(HasWindow(a->imgui_context(), "PanelB"));
  EXPECT_TRUE(HasWindow(b->imgui_context(), "PanelB"));
  EXPECT_FALSE(HasWindow(b->imgui_context(), "PanelA"));

  // Letting a go while b's contexts are current touches neither of b's, nor SDL for b.
  a.reset();
  EXPECT_EQ(ImGui::GetCurrentContext(), b->imgui_context());
  EXPECT_EQ(ImPlot::GetCurrentContext(), b->plot_context());
  // A full frame and a Present on b would fail if a's end had shut down SDL's video for everyone.
  EXPECT_FALSE(b->NewFrame());
  DrawPanel("PanelB");
  b->EndFrame();
  const std::vector<uint8_t> rgb = Pattern(*b);
  LogCatcher log;
  b->Present(rgb.data(), rgb.size());
  EXPECT_TRUE(log.messages().empty());

  // A quit reaches every window.
  auto c = Make(GraphicsMode::OPENGL_HEADLESS);
  SDL_Event quit;
  std::memset(&quit, 0, sizeof quit);
  // A quit event names no window. Whichever NewFrame runs first removes it from the queue, yet the
  // other window must still return true.
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_TRUE(c->NewFrame());
  EXPECT_TRUE(b->NewFrame());
  // b's frame ran last, so its contexts are current as it goes; the current pointers must end up
  // null, not at freed contexts.
  b.reset();
  c.reset();
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_EQ(ImPlot::GetCurrentContext(), nullptr);
}

TEST_F(StudioWindow, AWindowBesideAHeadlessContextLeavesItAlone) {
  HeadlessImGui headless;  // current
  ImGuiContext* headless_context = headless.context();
  auto window = Make(GraphicsMode::OPENGL_HEADLESS);
  ASSERT_NE(window->sdl_window(), nullptr);
  EXPECT_EQ(ImGui::GetCurrentContext(), headless_context);  // not taken over
  // Null here shows that the SDL backend was attached to the window's context and not to the one
  // that happened to be current.
  EXPECT_EQ(headless_context->IO.BackendPlatformUserData, nullptr);
  EXPECT_FLOAT_EQ(headless_context->IO.MouseDoubleClickMaxDist, 6.0f);  // not configured

  window->NewFrame();
  DrawPanel("InWindow");
  window->EndFrame();

  // The window's NewFrame made its own context current, so the headless one has to be chosen again
  // before its frame.
  ImGui::SetCurrentContext(headless_context);
  headless.NewFrame();
  DrawPanel("InHeadless");
  headless.EndFrame();
  EXPECT_FALSE(HasWindow(headless_context, "InWindow"));
  EXPECT_TRUE(HasWindow(window->imgui_context(), "InWindow"));
  EXPECT_FALSE(HasWindow(window->imgui_context(), "InHeadless"));

  // Gone while the headless context is current: only the window's own contexts go.
  window.reset();
  EXPECT_EQ(ImGui::GetCurrentContext(), headless_context);
  // Another whole frame shows the headless context still works once the window is gone.
  headless.NewFrame();
  DrawPanel("InHeadless");
  headless.EndFrame();
  EXPECT_TRUE(HasWindow(headless_context, "InHeadless"));
}

// Plays the renderer's part for a mode-0 window: a GLX context on the window's X11 handle that
// draws the window's Dear ImGui frame with Dear ImGui's OpenGL 3 backend, and a read-back of the X
// window's pixels as the display shows them.
class GlxImGuiDrawer {
 public:
  // Without `draw` it only reads the window back (another renderer draws into it).
  explicit GlxImGuiDrawer(const Window& window, bool draw = true) : xid_(window.native_handle()) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo fails unless the caller first fills in the SDL version it was compiled
    // with.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window.sdl_window(), &info) || info.subsystem != SDL_SYSWM_X11) return;
    // The connection belongs to SDL and is not closed here, so the window must outlive the drawer.
    display_ = info.info.x11.display;
    if (!draw) return;
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, xid_, &attributes);
    XVisualInfo wanted;
    // A GLX context can only draw to a window with a compatible visual, so the visual is looked up
    // from the existing window.
    wanted.visualid = XVisualIDFromVisual(attributes.visual);
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display_, VisualIDMask, &wanted, &count);
    if (!visual) return;
    context_ = glXCreateContext(display_, visual, nullptr, True);
    XFree(visual);
    // The backend's start makes OpenGL calls, so the context must be current first. It also
    // attaches to the current Dear ImGui context, which must be the window's.
    if (!context_ || !glXMakeCurrent(display_, xid_, context_)) return;
    ready_ = ImGui_ImplOpenGL3_Init("#version 130");
  }
  ~GlxImGuiDrawer() {
    // The backend deletes its OpenGL objects while the context is still current; only then is the
    // context released and destroyed.
    if (ready_) ImGui_ImplOpenGL3_Shutdown();
    if (context_) {
      glXMakeCurrent(display_, None, nullptr);
      glXDestroyContext(display_, context_);
    }
  }
  // Stays false after any failed step, and for a drawer made only to read back.
  bool ready() const { return ready_; }

  void Draw(int w, int h) {
    ImGui_ImplOpenGL3_NewFrame();
    // Render ends the open Dear ImGui frame itself, so a caller goes from the window's NewFrame to
    // Draw without EndFrame.
    ImGui::Render();
    glViewport(0, 0, w, h);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glXSwapBuffers(display_, xid_);
    // Finishing the drawing and emptying the X request queue keeps a following Screenshot from
    // reading an older picture.
    glFinish();
    XSync(display_, False);
  }

  // RGBA rows of the window as shown.
  std::vector<uint8_t> Screenshot(int w, int h) const {
    return kinevo::testing::ScreenshotOfXWindow(display_, xid_, w, h);
  }

 private:
  ::Window xid_;
  Display* display_ = nullptr;
  // Null when only reading back or when setup stopped early; otherwise owned and destroyed here.
  GLXContext context_ = nullptr;
  bool ready_ = false;
};

TEST_F(StudioWindow, ScreenshotOfAnOpenGlWindowShowsTheInterface) {
  auto window = Make(GraphicsMode::OPENGL, 360, 240);
  ASSERT_NE(window->native_handle(), 0u);
  GlxImGuiDrawer drawer(*window);
  ASSERT_TRUE(drawer.ready());
  const int w = window->pixel_width(), h = window->pixel_height();
  std::vector<uint8_t> shot;
  // The X server maps the window on its own time: draw until the frame shows.
  for (int frame = 0; frame < 50; ++frame) {
    EXPECT_FALSE(window->NewFrame());
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(240, 120));
    ImGui::Begin("Studio");
    ImGui::TextUnformatted("Hello from the Studio window");
    ImGui::End();
    drawer.Draw(w, h);
    window->Present(nullptr, 0);
    shot = drawer.Screenshot(w, h);
    // Pixel (5, 5) lies outside the panel that starts at (20, 20), and the clear colour 0.2 * 255
    // is 51 there. An empty shot means no read-back yet.
    if (!shot.empty() && shot[(static_cast<size_t>(5) * w + 5) * 4] == 51) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A window that never became readable fails here, before at() can index an empty vector.
  ASSERT_EQ(shot.size(), static_cast<size_t>(w) * h * 4);
  kinevo::testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/studio_window_opengl.png", w, h,
                            shot);
  auto at = [&](int x, int y) {
    const uint8_t* p = &shot[(static_cast<size_t>(y) * w + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Background, the title bar of the focused Dear ImGui window (dark style: TitleBgActive) and
  // its body (WindowBg).
  EXPECT_EQ(at(5, 5), (std::array<int, 3>{51, 51, 51}));
  const ImVec4 title = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
  // Adding 0.5 rounds to the nearest byte: a component of 0.48 is 122.4 and becomes 122.
  const std::array<int, 3> title_rgb = {static_cast<int>(title.x * 255 + 0.5f),
                                        static_cast<int>(title.y * 255 + 0.5f),
                                        static_cast<int>(title.z * 255 + 0.5f)};
  int title_pixels = 0;
  // Row 24 runs just below the panel's top edge at 20. Of the 230 samples some fall on the title's
  // text, hence the limit of 150.
  for (int x = 25; x < 255; ++x) {
    const auto c = at(x, 24);
    if (std::abs(c[0] - title_rgb[0]) <= 2 && std::abs(c[1] - title_rgb[1]) <= 2 &&
        std::abs(c[2] - title_rgb[2]) <= 2) {
      ++title_pixels;
    }
  }
  EXPECT_GT(title_pixels, 150);
  const auto body = at(200, 120);
  EXPECT_LT(body[0], 30);  // WindowBg of the dark style is nearly black
}

// The Studio's own path: the renderer presents into the OpenGL-mode window through its native
// handle, and the Dear ImGui bridge turns the window's frame into the renderer's content.
TEST_F(StudioWindow, ScreenshotOfTheInterfaceDrawnByTheRenderer) {
  // The final 0 keeps a value already set outside. Both are set before the window and renderer
  // exist because Mesa reads them as it starts: one hides an extension, the other limits its
  // software rasterizer to two threads.
  setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_shader_framebuffer_fetch", 0);
  setenv("LP_NUM_THREADS", "2", 0);
  TestAssets::Use();
  auto window = Make(GraphicsMode::OPENGL, 320, 200);
  ASSERT_NE(window->native_handle(), 0u);
  const int w = window->pixel_width(), h = window->pixel_height();
  std::vector<uint8_t> shot;
  {
    // The block destroys the bridge, the scene and then this context while the window they present
    // into still exists; the picture outlives them.
    RenderContext context(kvrfContextConfig_{GRAPHICS_API_OPENGL, false, window->native_handle()});
    const float grey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    context.SetClearColor(grey);
    SceneView scene(context.library(), context.cache());
    ImguiBridge bridge(&context, &scene);
    kvrfRenderRequest_ request{};
    request.scene = &scene;
    request.viewport = {0, 0, w, h};
    // The camera maps one unit to one pixel. For 320 x 200 it sits at (160, 100) with half extents
    // 160 and 100, so it sees 0 to 320 and 0 to 200. Up is -y, since Dear ImGui's y grows
    // downwards.
    request.camera.pos[0] = w / 2.0f;
    request.camera.pos[1] = h / 2.0f;
    request.camera.pos[2] = -1;
    request.camera.forward[2] = 1;
    request.camera.up[1] = -1;
    request.camera.frustum_width = w / 2.0f;
    request.camera.frustum_bottom = -h / 2.0f;
    request.camera.frustum_top = h / 2.0f;
    // From z = -1 looking along +z, the range 0.5 to 2 covers z from -0.5 to 1, with the plane z =
    // 0 inside it.
    request.camera.frustum_near = 0.5f;
    request.camera.frustum_far = 2;
    request.camera.orthographic = 1;
    request.draw_mode = DRAW_MODE_DEFAULT;
    GlxImGuiDrawer reader(*window, /*draw=*/false);
    for (int frame = 0; frame < 50; ++frame) {
      EXPECT_FALSE(window->NewFrame());
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      ImGui::SetNextWindowSize(ImVec2(220, 110));
      ImGui::Begin("Studio");
      ImGui::TextUnformatted("Drawn by the renderer");
      ImGui::End();
      // The frame is still open here, with neither EndFrame nor Render called. Update must come
      // before the renderer's Render, or the scene would lack this frame's interface.
      bridge.Update();
      context.Render({&request, 1}, {});
      window->Present(nullptr, 0);
      shot = reader.Screenshot(w, h);
      // At least four frames are drawn before a picture is accepted, and any red above 20 counts
      // as the clear colour instead of exactly 51.
      if (frame > 2 && !shot.empty() && shot[(static_cast<size_t>(5) * w + 5) * 4] > 20) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_EQ(shot.size(), static_cast<size_t>(w) * h * 4);
  kinevo::testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/studio_window_renderer.png", w, h,
                            shot);
  auto at = [&](int x, int y) {
    const uint8_t* p = &shot[(static_cast<size_t>(y) * w + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // The title bar (blue above red and green in the dark style) spans the Dear ImGui window, and
  // the clear colour lies around it.
  int title_pixels = 0;
  for (int x = 25; x < 235; ++x) {
    const auto c = at(x, 24);
    // Adds one per matching pixel. Comparing channels with each other avoids depending on the
    // exact colour the renderer writes.
    title_pixels += c[2] > c[0] + 30 && c[2] > c[1] + 20;
  }
  EXPECT_GT(title_pixels, 150);
  // Right of and below the panel, which ends at (240, 130); equal red and blue mean the grey
  // arrived without a tint.
  const auto outside = at(300, 180);
  EXPECT_GT(outside[0], 20);
  EXPECT_EQ(outside[0], outside[2]);
}

}  // namespace
}  // namespace kinevo::studio
