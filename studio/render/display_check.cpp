#include "studio/render/display_check.h"

#include <cstdlib>

#include <X11/Xlib.h>

namespace kinevo {

bool HasXDisplay(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (why) *why = "DISPLAY is not set";
    return false;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    if (why) *why = std::string("cannot open display '") + name + "'";
    return false;
  }
  XCloseDisplay(display);
  return true;
}

}  // namespace kinevo
