// A plain X window for swap-chain tests; kept apart because Xlib's macros clash with gtest.
#pragma once

#include <cstdint>

class XTestWindow {
 public:
  XTestWindow(int width, int height);  // handle() is 0 when no display can be opened
  ~XTestWindow();
  XTestWindow(const XTestWindow&) = delete;
  XTestWindow& operator=(const XTestWindow&) = delete;
  uint64_t handle() const { return window_; }

 private:
  void* display_ = nullptr;
  uint64_t window_ = 0;
};
