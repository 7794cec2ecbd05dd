/*
 * Reads a window's pixels back from the X server as packed RGBA rows, top row first;
 * ScreenshotOfWindow makes sure that an SDL window runs on X11 and passes its display and handle
 * to ScreenshotOfXWindow, and a failed check in either gives an empty vector.
 */
#include "tests/studio/ux/x_window.h"

#include <SDL.h>

// X11 last: its macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kinevo::testing {

std::vector<uint8_t> ScreenshotOfXWindow(Display* display, unsigned long xid, int width,
                                         int height) {
  if (display == nullptr || width <= 0 || height <= 0) return {};
  // Waits until the server has processed the requests queued on this connection, so the image
  // includes them.
  XSync(display, False);
  XImage* image = XGetImage(display, static_cast<::Window>(xid), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // The shifts expect 8-bit channels with red on top: 0x336699 gives 0x33, 0x66 and 0x99.
      p[0] = static_cast<uint8_t>((pixel & image->red_mask) >> 16);
      p[1] = static_cast<uint8_t>((pixel & image->green_mask) >> 8);
      p[2] = static_cast<uint8_t>(pixel & image->blue_mask);
      p[3] = 255;
    }
  }
  XDestroyImage(image);
  return rgba;
}

std::vector<uint8_t> ScreenshotOfWindow(const studio::Window& window, int width, int height) {
  SDL_SysWMinfo info;
  // SDL requires the version to be filled in before SDL_GetWindowWMInfo is called.
  SDL_VERSION(&info.version);
  if (!window.sdl_window() || !SDL_GetWindowWMInfo(window.sdl_window(), &info) ||
      info.subsystem != SDL_SYSWM_X11 || width <= 0 || height <= 0) {
    return {};
  }
  Display* display = info.info.x11.display;
  return ScreenshotOfXWindow(display, static_cast<unsigned long>(window.native_handle()), width,
                             height);
}

}  // namespace kinevo::testing
