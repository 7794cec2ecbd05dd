#include "studio/render/display_check.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <X11/Xlib.h>

namespace kinevo {

std::shared_ptr<void> OpenXDisplay(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (why) *why = "DISPLAY is not set";
    return nullptr;
  }
  // A busy server may refuse a connection for a moment (many clients connecting at once).
  Display* display = nullptr;
  for (int attempt = 0; attempt < 5 && !display; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    display = XOpenDisplay(nullptr);
  }
  if (!display) {
    if (why) *why = std::string("cannot open display '") + name + "'";
    return nullptr;
  }
  return std::shared_ptr<void>(display, [](void* d) { XCloseDisplay(static_cast<Display*>(d)); });
}

bool HasXDisplay(std::string* why) {
  return OpenXDisplay(why) != nullptr;
}

}  // namespace kinevo
