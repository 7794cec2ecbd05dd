/*
 * Fills a caller-allocated model in place, leaving unset entries, such as site 1's body, as they
 * were.
 */
#include "tests/studio/scene/objects_model.h"

namespace kinevo::testing {

void FillObjectsModel(kvModel* m) {
  const int types[3] = {kvGEOM_PLANE, kvGEOM_SPHERE, kvGEOM_CAPSULE};
  const double sizes[9] = {1, 2, 0.1, 0.1, 0, 0, 0.05, 0.2, 0};
  for (int g = 0; g < 3; ++g) {
    m->geom_type[g] = types[g];
    m->geom_bodyid[g] = g;
    for (int k = 0; k < 3; ++k) m->geom_size[3 * g + k] = sizes[3 * g + k];
  }
  m->site_type[0] = m->site_type[1] = kvGEOM_SPHERE;
  m->site_bodyid[0] = 2;
  m->site_matid[0] = m->site_matid[1] = -1;
  const int edges = m->nflexedge;
  m->flex_dim[0] = 1;
  m->flex_vertnum[0] = edges + 1;
  m->flex_edgenum[0] = edges;
  m->flex_radius[0] = 0.01;
  // Edge e joins vertices e and e + 1, an open chain: 3 edges give 0-1, 1-2, 2-3 over 4 vertices.
  for (int e = 0; e < edges; ++e) {
    m->flex_edge[2 * e] = e;
    m->flex_edge[2 * e + 1] = e + 1;
  }
  m->skin_matid[0] = -1;
  m->tendon_matid[0] = -1;
  m->actuator_trntype[1] = kvTRN_SLIDERCRANK;
  // Each actuator has two ids, so entries 2 and 3 belong to actuator 1.
  m->actuator_trnid[2] = 0;
  m->actuator_trnid[3] = 1;
}

}  // namespace kinevo::testing
