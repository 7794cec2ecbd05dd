// The shadow-map size of a model's lights.
#pragma once

#include <cstdint>

#include <kinevo/kinevo.h>

namespace kinevo {

// Largest size "filament.shadows.map_size" may ask for: one 8192 x 8192 depth map already takes
// 256 MiB of GPU memory.
constexpr int32_t kMaxShadowMapSize = 8192;

// "filament.shadows.map_size" truncated to an integer when the model sets it within
// 1..kMaxShadowMapSize; a value outside that range (or NaN) is refused with a warning. Otherwise
// the model's shadow quality setting, at most 2048.
int32_t ModelShadowMapSize(const kvModel* model);

}  // namespace kinevo
