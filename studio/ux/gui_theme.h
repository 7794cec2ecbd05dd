// The Studio's colour themes. The integer value is what the settings file stores under "theme".
#pragma once

#include <cstdint>

namespace kinevo::studio {

enum class GuiTheme : int32_t {
  LIGHT = 0,
  DARK = 1,
  CLASSIC = 2,
};

}  // namespace kinevo::studio
