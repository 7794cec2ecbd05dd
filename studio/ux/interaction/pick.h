// Picking: the body, geom, flex or skin under a point of the viewport.
#pragma once

#include <kinevo/kinevo.h>

#include <cstdint>

namespace kinevo::studio {

struct PickResult {
  double point[3] = {0, 0, 0};  // world position of the hit
  double dist = -1;             // distance along the ray; -1 when nothing was hit
  int32_t body = -1;
  int32_t geom = -1;
  int32_t flex = -1;
  int32_t skin = -1;
};

// Casts a ray through the relative viewport point (x, y), both in [0, 1] with y from the top,
// for a viewport of width / height `aspect_ratio`, and returns the nearest geom, flex or skin
// hit. Equal distances keep geoms before flexes before skins. A fixed camera that is not one of
// the model's cameras picks nothing.
PickResult Pick(const kvModel* m, const kvData* d, const kvvCamera* cam, float x, float y,
                float aspect_ratio, const kvvOption* opt);

}  // namespace kinevo::studio
