/*
 * Paints the icon pixel by pixel into a zeroed RGBA buffer, so whatever the rounded square does
 * not cover stays fully transparent.
 */
#include "shell/core/default_icon.h"

#include <algorithm>
#include <cmath>

namespace orvane_desktop {

RgbaImage make_default_icon(int size) {
    size = std::max(size, 1);
    RgbaImage img{size, size, std::vector<std::uint8_t>(static_cast<size_t>(size) * size * 4, 0)};
    const double c = (size - 1) / 2.0;
    const double radius = size * 0.2;  // corner radius of the background square
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = &img.pixels[(static_cast<size_t>(y) * size + x) * 4];
            // Rounded square background (#111418).
            const double dx = std::max(std::abs(x - c) - (c - radius), 0.0);
            const double dy = std::max(std::abs(y - c) - (c - radius), 0.0);
            // dx and dy are zero except near the edges, so the circle test cuts only the corners.
            // At size 10 the radius is 2 and pixel (0, 0) has dx = dy = 2: 8 > 4 leaves it clear.
            if (dx * dx + dy * dy > radius * radius) continue;
            p[0] = 0x11, p[1] = 0x14, p[2] = 0x18, p[3] = 0xFF;
            // Diamond (#e08a3c) filling 70% of the side.
            if (std::abs(x - c) + std::abs(y - c) <= size * 0.35) p[0] = 0xE0, p[1] = 0x8A, p[2] = 0x3C;
        }
    }
    return img;
}

}  // namespace orvane_desktop
