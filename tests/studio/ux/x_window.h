// The pixels of a Studio window as the X display shows them, for the display tests.
#pragma once

#include <cstdint>
#include <vector>

#include "studio/ux/studio_window.h"

struct _XDisplay;  // Xlib's Display, kept out of the header for its macros

namespace kinevo::testing {

// RGBA rows, top row first, of `width` x `height` pixels of the X window `xid` on `display`;
// empty when it cannot be read.
std::vector<uint8_t> ScreenshotOfXWindow(_XDisplay* display, unsigned long xid, int width,
                                         int height);

// RGBA rows, top row first, of the window's `width` x `height` pixels; empty when the window is
// not an X11 window or cannot be read.
std::vector<uint8_t> ScreenshotOfWindow(const studio::Window& window, int width, int height);

}  // namespace kinevo::testing
