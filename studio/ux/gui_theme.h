// The Studio's colour themes, as stored in the settings file and chosen in the Theme menu.
#pragma once

#include <cstdint>

namespace kinevo::studio {

enum class GuiTheme : int32_t {
  LIGHT = 0,
  DARK = 1,
  CLASSIC = 2,
};

}  // namespace kinevo::studio
