// The tone mapper of a scene's colour grading, from the code the scene stores.
#pragma once

#include <cstdint>
#include <memory>

#include "studio/render/filament_compat.h"

namespace kinevo {

// 0 PBR neutral, 1 ACES, 2 ACES legacy, 3 filmic, 4 linear (the scene's numbering, not
// kvrToneMapper_'s). Any other code is reported and gives null.
std::unique_ptr<compat::ToneMapper> MakeToneMapper(int32_t code);

}  // namespace kinevo
