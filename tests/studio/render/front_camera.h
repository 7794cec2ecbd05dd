#pragma once

#include <kinevo/kinevo.h>

// Looks from (0, 0, 5) down -z with a 1 x 1 frustum at the near plane 1.
inline kvvGLCamera_ FrontCamera() {
  kvvGLCamera_ camera{};
  camera.pos[2] = 5;
  camera.forward[2] = -1;
  camera.up[1] = 1;
  camera.frustum_bottom = -0.5f;
  camera.frustum_top = 0.5f;
  camera.frustum_near = 1;
  camera.frustum_far = 100;
  return camera;
}
