/*
 * Chooses a shadow-map size, preferring the custom setting over the built-in one.
 */
#include "studio/render/options/shadow_map_size.h"

#include <algorithm>

#include "studio/render/options/model_settings.h"

namespace kinevo {

int32_t ModelShadowMapSize(const kvModel* model) {
  if (const auto size =
          ModelSettings(model).Integer("filament.shadows.map_size", 1, kMaxShadowMapSize)) {
    return *size;
  }
  // A shadowsize of 4096 gives 2048, although the custom setting may reach 8192.
  return std::min(model->vis.quality.shadowsize, 2048);
}

}  // namespace kinevo
