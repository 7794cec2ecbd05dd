// The hand-made model that the model-object tests of C++ and Python share: JSON descriptions have
// no flexes, skins, tendons or slider-cranks.
#pragma once

#include <kinevo/kinevo.h>

namespace kinevo::testing {

// Fills a model made with nbody >= 3, ngeom 3, nsite 2, nflex 1 (nflexedge edges, one vertex
// more), nskin 1, ntendon 1 and nactuator 2: geoms 0 a world plane (1, 2, 0.1), 1 a sphere (0.1)
// on body 1, 2 a capsule (0.05, 0.2) on body 2; sites 0 on body 2 and 1 on the world; a rod
// flex, a skin and a tendon without materials; actuators 0 (a joint) and 1 (a slider-crank
// between sites 0 and 1).
void FillObjectsModel(kvModel* m);

}  // namespace kinevo::testing
