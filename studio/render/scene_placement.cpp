/*
 * Checks floats for NaN or infinity and switches an entity's scene membership as told.
 */
#include "studio/render/scene_placement.h"

#include <algorithm>
#include <cmath>

#include <filament/Scene.h>

namespace kinevo {

// One NaN or infinity gives false; a count of 0 gives true.
bool AllFinite(const float* values, size_t count) {
  return std::all_of(values, values + count, [](float value) { return std::isfinite(value); });
}

void PlaceInScene(filament::Scene* scene, utils::Entity entity, bool placed) {
  if (!scene) return;
  if (placed) {
    scene->addEntity(entity);
  } else {
    scene->remove(entity);
  }
}

}  // namespace kinevo
