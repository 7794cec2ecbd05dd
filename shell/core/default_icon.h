#pragma once
// The application's default window icon, drawn in code: the orange diamond of the splash page on
// a dark rounded square. Also the tray's image.

#include <cstdint>
#include <vector>

namespace orvane_desktop {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, row-major, straight alpha
};

RgbaImage make_default_icon(int size);

}  // namespace orvane_desktop
