/*
 * Turns requested shadow map sizes into ones the engine can make, clamping model settings to the
 * driver's texture limit and replacing sizes of 0 or less with the engine's default.
 */
#include "studio/render/shadow_map_size.h"

#include <cmath>

#include <filament/LightManager.h>

#include "studio/render/number_text.h"
#include "studio/render/render_limits.h"
#include "studio/render/report.h"

namespace kinevo {

int32_t MaxShadowMapSize() {
  return MaxTextureSide();
}

uint32_t EngineShadowMapSize(int32_t size) {
  return size > 0 ? uint32_t(size) : filament::LightManager::ShadowOptions{}.mapSize;
}

std::optional<int32_t> ShadowMapSizeOfSetting(const char* key, double value) {
  if (std::isnan(value)) {
    ReportWarning("Invalid value for %s: %s", key, NumberText(value).c_str());
    return std::nullopt;
  }
  // Truncating first turns -0.5 into 0 without a warning. The range tests run on the double, so
  // infinities never reach the integer cast, which would be undefined.
  const double size = std::trunc(value);
  const int32_t limit = MaxShadowMapSize();
  if (size > limit) {
    ReportWarning("%s %s is larger than the largest shadow map, %d pixels a side; using %d.", key,
                  NumberText(value).c_str(), limit, limit);
    return limit;
  }
  if (size < 0) {
    ReportWarning("%s %s is negative; using 0, the engine's default shadow map.", key,
                  NumberText(value).c_str());
    return 0;
  }
  return static_cast<int32_t>(size);
}

}  // namespace kinevo
