// Lights and renderables whose pose is not finite have no place in the world. They draw nothing
// anyway, and they stay out of their engine scene until a finite pose: there, their bounds would
// spoil the scene's (and with them every other object's shadow under a directional light), and a
// directional light without a direction could be the one directional light the engine draws.
#pragma once

#include <cstddef>

#include <utils/Entity.h>

namespace filament {
class Scene;
}  // namespace filament

namespace kinevo {

bool AllFinite(const float* values, size_t count);

// Puts `entity` into `scene` when `placed`, else takes it out; a null scene (an object in no scene)
// is left alone.
void PlaceInScene(filament::Scene* scene, utils::Entity entity, bool placed);

}  // namespace kinevo
