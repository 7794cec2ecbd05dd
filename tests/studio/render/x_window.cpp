/*
 * Opens the default X display and maps a bare window on it for the object's lifetime. If no
 * display opens, both members stay zero and the destructor returns early.
 */
#include "tests/studio/render/x_window.h"

#include <X11/Xlib.h>

XTestWindow::XTestWindow(int width, int height) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  display_ = display;
  window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, unsigned(width),
                                unsigned(height), 0, 0, 0);
  XMapWindow(display, window_);
  // Waits until the server has handled the requests, so the window exists before another
  // connection uses its id.
  XSync(display, False);
}

XTestWindow::~XTestWindow() {
  if (!display_) return;
  auto* display = static_cast<Display*>(display_);
  XDestroyWindow(display, window_);
  XCloseDisplay(display);
}
