#include "studio/render/display_check.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include "platform/process/fork_gate.h"
#include "platform/process/fork_generation.h"
#include "platform/process/held_across_fork.h"
#include "platform/process/never_destroyed.h"
#include "studio/render/renderer_lock_knob.h"

namespace kinevo {

namespace {

// X resource ids are 29-bit values; anything wider cannot name a window.
constexpr uint64_t kMaxResourceId = 0x1FFFFFFF;
// Errors kept until someone takes them; more are counted but not described.
constexpr size_t kMaxRecordedErrors = 16;

struct XErrorLog {
  std::mutex mutex;
  std::vector<std::string> texts;
  size_t dropped = 0;
};

// Never destroyed: handlers may run during shutdown.
constinit NeverDestroyed<XErrorLog> x_error_log;

XErrorLog& ErrorLog() {
  return *x_error_log;
}

std::mutex& ErrorLogMutex() {
  return x_error_log->mutex;
}

int RecordXError(Display* display, XErrorEvent* event) {
  char text[256] = "";
  XGetErrorText(display, event->error_code, text, sizeof(text));
  std::string entry = std::string(text) + " in request " + std::to_string(event->request_code) +
                      "." + std::to_string(event->minor_code);
  XErrorLog& log = ErrorLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  if (log.texts.size() < kMaxRecordedErrors) {
    log.texts.push_back(std::move(entry));
  } else {
    ++log.dropped;
  }
  return 0;
}

}  // namespace

ForkHandlers XErrorLogForkHandlers() {
  return MutexHeldAcrossFork<&ErrorLogMutex>();
}

void InstallXErrorRecorder() {
  static std::once_flag once;
  // Whatever handler was there goes: Xlib's ends the process, and SDL's (the Studio window's)
  // restores the display mode and then hands over to Xlib's.
  ForkGateStretch work(StretchKind::WINDOW_SYSTEM);  // Xlib's state of the process, and the once
  std::call_once(once, [] { XSetErrorHandler(&RecordXError); });
}

std::string TakeXErrors() {
  XErrorLog& log = ErrorLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  std::string all;
  for (const std::string& text : log.texts) all += (all.empty() ? "" : "; ") + text;
  if (log.dropped) all += "; and " + std::to_string(log.dropped) + " more";
  log.texts.clear();
  log.dropped = 0;
  return all;
}

void ForgetXErrors() noexcept {
  XErrorLog& log = ErrorLog();
  std::lock_guard<std::mutex> lock(log.mutex);
  PassLockKnob(RendererLock::X_ERRORS);
  log.texts.clear();
  log.dropped = 0;
}

std::shared_ptr<void> OpenXDisplay(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (why) *why = "DISPLAY is not set";
    return nullptr;
  }
  InstallXErrorRecorder();
  // A busy server may refuse a connection for a moment (many clients connecting at once).
  Display* display = nullptr;
  for (int attempt = 0; attempt < 5 && !display; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A fork waits for Xlib's state to be whole: a child never meets a connection half made.
    ForkGateStretch work(StretchKind::WINDOW_SYSTEM);
    display = XOpenDisplay(nullptr);
  }
  if (!display) {
    if (why) *why = std::string("cannot open display '") + name + "'";
    return nullptr;
  }
  // A child made by fork() meanwhile shares the connection's socket: closing it there would write
  // to the parent's stream. The child leaves it to its end.
  const int64_t opened_in = ForkGeneration();
  return std::shared_ptr<void>(display, [opened_in](void* d) {
    if (ForkGeneration() != opened_in) return;
    ForkGateStretch work(StretchKind::WINDOW_SYSTEM);
    XCloseDisplay(static_cast<Display*>(d));
  });
}

bool HasXDisplay(std::string* why) {
  return OpenXDisplay(why) != nullptr;
}

bool XWindowExists(const std::shared_ptr<void>& display, uint64_t window) {
  if (!display || window == 0 || window > kMaxResourceId) return false;
  auto* connection = static_cast<Display*>(display.get());
  XWindowAttributes attributes;
  // A window that does not exist answers with an error, which the recorder takes in.
  const Status found = XGetWindowAttributes(connection, static_cast<Window>(window), &attributes);
  XSync(connection, False);
  return found != 0;
}

DriverTextureLimits ReadDriverTextureLimits(const std::shared_ptr<void>& display) {
  DriverTextureLimits limits;
  if (!display) return limits;
  auto* connection = static_cast<Display*>(display.get());
  const int config_attributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE,
                                   GLX_RGBA_BIT, None};
  int count = 0;
  GLXFBConfig* configs =
      glXChooseFBConfig(connection, DefaultScreen(connection), config_attributes, &count);
  if (!configs) return limits;
  if (count < 1) {
    XFree(configs);
    return limits;
  }
  const int pbuffer_attributes[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
  const GLXPbuffer pbuffer = glXCreatePbuffer(connection, configs[0], pbuffer_attributes);
  const GLXContext context =
      glXCreateNewContext(connection, configs[0], GLX_RGBA_TYPE, nullptr, True);
  XFree(configs);
  Display* previous_display = glXGetCurrentDisplay();
  const GLXContext previous_context = glXGetCurrentContext();
  const GLXDrawable previous_draw = glXGetCurrentDrawable();
  const GLXDrawable previous_read = glXGetCurrentReadDrawable();
  if (pbuffer && context && glXMakeContextCurrent(connection, pbuffer, pbuffer, context)) {
    GLint side = 0, cube_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &cube_side);
    limits = {side, cube_side};
    if (previous_context) {
      glXMakeContextCurrent(previous_display, previous_draw, previous_read, previous_context);
    } else {
      glXMakeContextCurrent(connection, None, None, nullptr);
    }
  }
  if (context) glXDestroyContext(connection, context);
  if (pbuffer) glXDestroyPbuffer(connection, pbuffer);
  // What the server refused here (a server without pbuffers) is this probe's own business: the
  // limits then stay unread.
  XSync(connection, False);
  ForgetXErrors();
  return limits;
}

}  // namespace kinevo
