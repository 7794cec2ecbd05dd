// The pixels of a Studio window as the X display shows them, for the display tests.
#pragma once

#include <cstdint>
#include <vector>

#include "studio/ux/studio_window.h"

namespace kinevo::testing {

// RGBA rows, top row first, of the window's `width` x `height` pixels; empty when the window is
// not an X11 window or cannot be read.
std::vector<uint8_t> ScreenshotOfWindow(const studio::Window& window, int width, int height);

}  // namespace kinevo::testing
