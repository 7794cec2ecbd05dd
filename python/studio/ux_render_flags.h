// The ux submodule's RenderFlags record, shared by its registration and the rendering panel.
#pragma once

#include <array>
#include <cstdint>

namespace kinevo::python::studio {

// The engine's twelve scene render flags, in the order of its render-flag name table; 0 is off.
struct RenderFlags {
  std::array<uint8_t, 12> flags{};
};

}  // namespace kinevo::python::studio
