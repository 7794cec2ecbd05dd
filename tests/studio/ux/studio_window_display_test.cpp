// The Studio window under a virtual X display: offscreen presentation, events, its own contexts.
#include "studio/ux/studio_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <kinevo/kinevo.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/plot/plot.h"
#include "png_writer.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::HeadlessImGui;
using kinevo::testing::LogCatcher;

class StudioWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_mode_ = kvu_setErrorMode(kvERRMODE_RETURN);
    ImGui::SetCurrentContext(nullptr);
    ImPlot::SetCurrentContext(nullptr);
  }
  void TearDown() override { kvu_setErrorMode(previous_mode_); }

  static std::unique_ptr<Window> Make(uint32_t mode, int w = 64, int h = 32) {
    WindowConfig config;
    config.graphics_mode = mode;
    return std::make_unique<Window>("Studio test", w, h, config);
  }

  // A test pattern of the window's size: red rises to the right, green downwards, blue constant.
  static std::vector<uint8_t> Pattern(const Window& window) {
    std::vector<uint8_t> rgb(static_cast<size_t>(window.width()) * window.height() * 3);
    for (int y = 0; y < window.height(); ++y) {
      for (int x = 0; x < window.width(); ++x) {
        uint8_t* p = &rgb[(static_cast<size_t>(y) * window.width() + x) * 3];
        p[0] = static_cast<uint8_t>(x * 255 / std::max(1, window.width() - 1));
        p[1] = static_cast<uint8_t>(y * 255 / std::max(1, window.height() - 1));
        p[2] = 96;
      }
    }
    return rgb;
  }

  // The window surface as RGBA rows.
  static std::vector<uint8_t> ReadSurface(const Window& window, int* w, int* h) {
    SDL_Surface* surface = SDL_GetWindowSurface(window.sdl_window());
    *w = surface->w;
    *h = surface->h;
    std::vector<uint8_t> rgba(static_cast<size_t>(surface->w) * surface->h * 4);
    SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                      surface->pitch, SDL_PIXELFORMAT_ABGR8888, rgba.data(), surface->w * 4);
    return rgba;
  }

  static void PushDrop(uint32_t window_id, const char* path) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = SDL_DROPFILE;
    event.drop.file = SDL_strdup(path);
    event.drop.windowID = window_id;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
  }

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
  for (uint32_t mode : {kGraphicsOpenGlHeadless, kGraphicsOpenGlSoftware}) {
    auto window = Make(mode);
    ASSERT_NE(window->sdl_window(), nullptr);
    EXPECT_NE(window->sdl_renderer(), nullptr);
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
    for (int i = 0; i < w * h; ++i) {
      ASSERT_EQ(shown[i * 4 + 0], rgb[i * 3 + 0]) << i;
      ASSERT_EQ(shown[i * 4 + 1], rgb[i * 3 + 1]) << i;
      ASSERT_EQ(shown[i * 4 + 2], rgb[i * 3 + 2]) << i;
      ASSERT_EQ(shown[i * 4 + 3], 255) << i;
    }
    kinevo::testing::WritePng(std::string(KV_TEST_OUTPUT_DIR) + "/studio_window_mode" +
                                  std::to_string(mode) + ".png",
                              w, h, shown);
  }
}

TEST_F(StudioWindow, WrongFrameSizesAreRefusedAndNothingIsDrawn) {
  auto window = Make(kGraphicsOpenGlHeadless, 4, 2);
  ASSERT_NE(window->sdl_window(), nullptr);
  const std::vector<uint8_t> black(static_cast<size_t>(window->width()) * window->height() * 3, 0);
  window->Present(black.data(), black.size());
  const size_t expected = black.size();
  const std::vector<uint8_t> white(expected + 1, 255);
  for (size_t size : {expected - 1, expected + 1, size_t{0}}) {
    LogCatcher log;
    window->Present(size ? white.data() : nullptr, size);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0],
              "Offscreen mode expects RGB buffer of size " + std::to_string(expected));
    int w = 0, h = 0;
    for (uint8_t byte : ReadSurface(*window, &w, &h)) {
      if (byte != 255) EXPECT_EQ(byte, 0);  // alpha is 255, colours still black
    }
  }
}

TEST_F(StudioWindow, AFrameLargerThanTheSurfaceIsRefused) {
  auto window = Make(kGraphicsOpenGlHeadless, 64, 48);
  ASSERT_NE(window->sdl_window(), nullptr);
  const int old_w = window->width(), old_h = window->height();
  SDL_SetWindowSize(window->sdl_window(), old_w / 2, old_h / 2);
  // Let the resize reach SDL (not yet the window: its NewFrame has not run).
  SDL_Surface* surface = nullptr;
  for (int i = 0; i < 200; ++i) {
    SDL_PumpEvents();
    surface = SDL_GetWindowSurface(window->sdl_window());
    if (surface && surface->w < old_w) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(surface && surface->w < old_w);
  EXPECT_EQ(window->width(), old_w);

  const std::vector<uint8_t> rgb = Pattern(*window);
  {
    LogCatcher log;
    window->Present(rgb.data(), rgb.size());
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("cannot hold"), std::string::npos) << log.messages()[0];
  }
  window->NewFrame();  // takes the resize
  EXPECT_EQ(window->width(), old_w / 2);
  EXPECT_EQ(window->height(), old_h / 2);
  const std::vector<uint8_t> smaller = Pattern(*window);
  LogCatcher log;
  window->Present(smaller.data(), smaller.size());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(StudioWindow, DropsAreReportedOnceAndCloseStays) {
  auto window = Make(kGraphicsOpenGlHeadless);
  ASSERT_NE(window->sdl_window(), nullptr);
  const uint32_t id = SDL_GetWindowID(window->sdl_window());
  EXPECT_EQ(window->TakeDropFile(), "");
  PushDrop(id, "/tmp/first.xml");
  PushDrop(id, "/tmp/second.xml");
  EXPECT_FALSE(window->NewFrame());
  EXPECT_EQ(window->TakeDropFile(), "/tmp/second.xml");
  EXPECT_EQ(window->TakeDropFile(), "");

  PushWindowEvent(id, SDL_WINDOWEVENT_CLOSE);
  EXPECT_TRUE(window->NewFrame());
  EXPECT_TRUE(window->NewFrame());
  EXPECT_TRUE(window->close_requested());
}

TEST_F(StudioWindow, InterfaceSettingsAndOwnContexts) {
  auto window = Make(kGraphicsOpenGl);
  ASSERT_NE(window->sdl_window(), nullptr);
  EXPECT_NE(window->native_handle(), 0u);  // the X11 window
  EXPECT_EQ(window->sdl_renderer(), nullptr);
  // None was current: the window's contexts became current.
  EXPECT_EQ(ImGui::GetCurrentContext(), window->imgui_context());
  EXPECT_EQ(ImPlot::GetCurrentContext(), window->plot_context());
  const float s = static_cast<float>(window->width()) / 64;
  ImGuiIO& io = ImGui::GetIO();
  EXPECT_EQ(io.IniFilename, nullptr);
  EXPECT_TRUE(io.BackendFlags & ImGuiBackendFlags_RendererHasTextures);
  EXPECT_STREQ(io.BackendPlatformName, "imgui_impl_sdl2");
  EXPECT_FLOAT_EQ(io.MouseDoubleClickTime, 0.5f);
  EXPECT_NEAR(io.MouseDoubleClickMaxDist, 32 * s, 0.5f);
  EXPECT_FLOAT_EQ(io.MouseDragThreshold, 6.0f);
  EXPECT_NEAR(ImGui::GetStyle().FontScaleDpi, s, 0.05f);
  EXPECT_GT(window->scale(), 0.0f);

  LogCatcher log;
  EXPECT_FALSE(window->NewFrame());
  window->Present(nullptr, 0);  // mode 0: nothing to do
  const uint8_t byte = 7;
  window->Present(&byte, 1);
  window->EndFrame();
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(StudioWindow, CreationErrorsStopAndLeaveAClosedWindow) {
  LogCatcher log;
  auto window = Make(9);
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0], "Unsupported window config: 9");
  EXPECT_EQ(window->sdl_window(), nullptr);
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_TRUE(window->NewFrame());
  window->Present(nullptr, 0);
  EXPECT_EQ(log.messages().size(), 1u);
}

// Draws one frame with a named window into whatever context is current.
void DrawPanel(const char* name) {
  ImGui::Begin(name);
  ImGui::TextUnformatted(name);
  ImGui::End();
}

bool HasWindow(ImGuiContext* context, const char* name) {
  for (ImGuiWindow* w : context->Windows) {
    if (std::strcmp(w->Name, name) == 0) return true;
  }
  return false;
}

TEST_F(StudioWindow, TwoWindowsKeepTheirContextsAndEvents) {
  auto a = Make(kGraphicsOpenGlHeadless);
  auto b = Make(kGraphicsOpenGlSoftware);
  ASSERT_NE(a->sdl_window(), nullptr);
  ASSERT_NE(b->sdl_window(), nullptr);
  EXPECT_EQ(ImGui::GetCurrentContext(), a->imgui_context());  // the first stays current

  // A drop on b, pumped by a's frame, waits for b.
  PushDrop(SDL_GetWindowID(b->sdl_window()), "/tmp/for_b.xml");
  a->NewFrame();
  EXPECT_EQ(ImGui::GetCurrentContext(), a->imgui_context());
  DrawPanel("PanelA");
  a->EndFrame();
  EXPECT_EQ(a->TakeDropFile(), "");

  b->NewFrame();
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
  EXPECT_FALSE(b->NewFrame());
  DrawPanel("PanelB");
  b->EndFrame();
  const std::vector<uint8_t> rgb = Pattern(*b);
  LogCatcher log;
  b->Present(rgb.data(), rgb.size());
  EXPECT_TRUE(log.messages().empty());

  // A quit reaches every window.
  auto c = Make(kGraphicsOpenGlHeadless);
  SDL_Event quit;
  std::memset(&quit, 0, sizeof quit);
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_TRUE(c->NewFrame());
  EXPECT_TRUE(b->NewFrame());
  b.reset();
  c.reset();
  EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
  EXPECT_EQ(ImPlot::GetCurrentContext(), nullptr);
}

TEST_F(StudioWindow, AWindowBesideAHeadlessContextLeavesItAlone) {
  HeadlessImGui headless;  // current
  ImGuiContext* headless_context = headless.context();
  auto window = Make(kGraphicsOpenGlHeadless);
  ASSERT_NE(window->sdl_window(), nullptr);
  EXPECT_EQ(ImGui::GetCurrentContext(), headless_context);  // not taken over
  EXPECT_EQ(headless_context->IO.BackendPlatformUserData, nullptr);
  EXPECT_FLOAT_EQ(headless_context->IO.MouseDoubleClickMaxDist, 6.0f);  // not configured

  window->NewFrame();
  DrawPanel("InWindow");
  window->EndFrame();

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
  headless.NewFrame();
  DrawPanel("InHeadless");
  headless.EndFrame();
  EXPECT_TRUE(HasWindow(headless_context, "InHeadless"));
}

}  // namespace
}  // namespace kinevo::studio
