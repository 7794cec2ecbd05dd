// The side of a light's shadow map. The engine makes the map as a 2-D texture, so a light takes
// sizes from 0 (the engine's default map) to the driver's 2-D texture limit: the Python calls
// refuse other sizes, and a model's setting is brought within them with a warning.
#pragma once

#include <cstdint>
#include <optional>

namespace kinevo {

// The largest side a light's shadow map takes: MaxTextureSide(), the driver's 2-D texture limit.
int32_t MaxShadowMapSize();

// The side of the map the engine makes for a light's shadow_map_size: the size, or for 0 and
// below, which name no map, the side of the engine's default map (1024). Light creation and every
// later change of the size take it from here.
uint32_t EngineShadowMapSize(int32_t size);

// The shadow map size a model setting `key` asks for with `value`: truncated toward zero, within
// 0 to MaxShadowMapSize(). A value past the limit gives the limit and a negative one 0, each with a
// warning that names the value. NaN names no size: nothing, with "Invalid value for <key>: nan".
std::optional<int32_t> ShadowMapSizeOfSetting(const char* key, double value);

}  // namespace kinevo
