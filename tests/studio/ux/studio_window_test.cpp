// Graphics-mode names, the display scale, and the refusal in a forked child of the Studio window
// (no display needed).
#include "studio/ux/studio_window.h"

#include <gtest/gtest.h>
#include <kinevo/kinevo.h>
#include <kinevo/kv_error.h>

#include <string>

#include "platform/process/fork_gate.h"
#include "tests/forked_child.h"
#include "tests/studio/ux/ux_test_support.h"

namespace kinevo::studio {
namespace {

using kinevo::testing::LogCatcher;

TEST(ParseGraphicsMode, NamesAndFallbacks) {
  const int previous = kvu_setErrorMode(kvERRMODE_RETURN);
  struct Case {
    const char* name;
    GraphicsMode fallback;
    GraphicsMode expected;
    bool reported;
  } cases[] = {
      {"", GraphicsMode::OPENGL, GraphicsMode::OPENGL, false},
      {"", GraphicsMode::OPENGL_SOFTWARE, GraphicsMode::OPENGL_SOFTWARE, false},
      {"opengl", GraphicsMode::WEB, GraphicsMode::OPENGL, false},
      {"vulkan", GraphicsMode::OPENGL, GraphicsMode::VULKAN, false},
      {"vulkan_software", GraphicsMode::OPENGL, GraphicsMode::VULKAN_SOFTWARE, false},
      {"web", GraphicsMode::OPENGL, GraphicsMode::WEB, false},
      {"webgl", GraphicsMode::OPENGL, GraphicsMode::WEB, false},
      {"opengl_headless", GraphicsMode::OPENGL, GraphicsMode::OPENGL_HEADLESS, false},
      {"opengl_software", GraphicsMode::OPENGL, GraphicsMode::OPENGL_SOFTWARE, false},
      {"WebGL", GraphicsMode::OPENGL, GraphicsMode::OPENGL, true},
      {"opengl ", GraphicsMode::OPENGL, GraphicsMode::OPENGL, true},
      {"metal", GraphicsMode::OPENGL_HEADLESS, GraphicsMode::OPENGL_HEADLESS, true},
  };
  for (const Case& c : cases) {
    LogCatcher log;
    EXPECT_EQ(ParseGraphicsMode(c.name, c.fallback), c.expected) << c.name;
    if (c.reported) {
      ASSERT_EQ(log.messages().size(), 1u) << c.name;
      EXPECT_EQ(log.messages()[0], std::string("Unsupported graphics mode: ") + c.name);
    } else {
      EXPECT_TRUE(log.messages().empty()) << c.name;
    }
  }
  // With the throwing error path the report leaves the parser as an exception.
  kvu_setErrorMode(kvERRMODE_THROW);
  EXPECT_THROW(ParseGraphicsMode("gl", GraphicsMode::OPENGL), EngineError);
  kvu_setErrorMode(previous);
}

TEST(DisplayScale, FromTheDriverAndTheDiagonalDpi) {
  struct Case {
    const char* driver;
    bool have_dpi;
    float dpi;
    float expected;
  } cases[] = {
      {"x11", true, 144, 1.5f},     {"x11", true, 96, 1.0f},   {"x11", true, 72, 1.0f},
      {"wayland", true, 144, 1.0f}, {"x11", false, 144, 1.0f}, {"windows", true, 192, 2.0f},
      {"x11", true, 0, 1.0f},       {"x11", true, -50, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(DisplayScale(c.driver, c.have_dpi, c.dpi), c.expected) << c.driver << c.dpi;
  }
  // A 1280 x 720 request on a 144 DPI display.
  const float s = DisplayScale("x11", true, 144);
  EXPECT_EQ(static_cast<int>(1280 * s), 1920);
  EXPECT_EQ(static_cast<int>(720 * s), 1080);
}

// In a child: 0 when making a window is refused with the window's error, before SDL is touched.
int WindowRefused() {
  kvu_setErrorMode(kvERRMODE_THROW);
  try {
    Window window("child", 64, 32, WindowConfig{GraphicsMode::OPENGL_HEADLESS, false});
    return 1;
  } catch (const EngineError& e) {
    return std::string(e.what()) ==
                   "The window's display connection was opened in another process (before "
                   "fork()); make and use windows in that process only."
               ? 0
               : 2;
  }
}

TEST(WindowFork, AChildForkedAmidWindowSystemWorkRefusesWindowsAndSoDoItsChildren) {
  // As a fork that could not wait out another thread's start of SDL (a display that never
  // answers): SDL's state, or Xlib's, may be half made in the child.
  int child = -100;
  {
    ForkGateStretch stretch(StretchKind::WINDOW_SYSTEM);
    child = kinevo::testing::RunInForkedChild([] {
      const int grandchild = kinevo::testing::RunInForkedChild(&WindowRefused);
      return grandchild != 0 ? 10 + grandchild : WindowRefused();
    });
  }
  EXPECT_EQ(child, 0);
}

}  // namespace
}  // namespace kinevo::studio
