// Small models built in code for the query, batch and visualisation tests.
#pragma once

#include <kinevo/kinevo.h>

#include "tests/platform/kinevo/engine_fixture.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace kinevo::testing {


inline void Set(kvtNum* dst, std::initializer_list<kvtNum> values) {
  int i = 0;
  for (kvtNum v : values) dst[i++] = v;
}

inline ModelPtr Make(const kvModel& sizes) {
  char err[300] = "";
  ModelPtr m(kv_makeModel(&sizes, err, sizeof err));
  if (!m) throw std::runtime_error(std::string("kv_makeModel: ") + err);
  return m;
}

inline void Validate(const kvModel* m) {
  char err[300] = "";
  if (kv_validateModel(m, err, sizeof err) != 0) throw std::runtime_error(std::string("invalid: ") + err);
}

// A chain of four bodies on the four joint kinds, with a geom each, a world plane, a site, a
// camera, a keyframe and one actuator on the hinge:
//   world - 1 (free, at (0,0,1)) - 2 (ball, at (0.2,0,0)) - 3 (hinge about y, at (0,0.3,0))
//         - 4 (slide along x, at (0,0,-0.2)).
// Dofs: free 0-5, ball 6-8, hinge 9, slide 10. Qpos: free 0-6, ball 7-10, hinge 11, slide 12.
inline ModelPtr ChainModel() {
  kvModel sizes;
  std::memset(&sizes, 0, sizeof sizes);
  sizes.nbody = 5;
  sizes.njnt = 4;
  sizes.nq = 13;
  sizes.nv = 11;
  sizes.nu = 1;
  sizes.nactuator = 1;
  sizes.ntree = 1;
  sizes.ngeom = 5;
  sizes.nsite = 1;
  sizes.ncam = 1;
  sizes.nkey = 1;
  sizes.nM = 11 * 11;
  ModelPtr m = Make(sizes);
  kvModel* p = m.get();

  const int jtype[4] = {kvJNT_FREE, kvJNT_BALL, kvJNT_HINGE, kvJNT_SLIDE};
  const int qadr[4] = {0, 7, 11, 12}, dadr[4] = {0, 6, 9, 10}, dnum[4] = {6, 3, 1, 1};
  for (int b = 1; b < 5; b++) {
    p->body_parentid[b] = b - 1;
    p->body_rootid[b] = 1;
    p->body_weldid[b] = b;
    p->body_treeid[b] = 0;
    p->body_jntnum[b] = 1;
    p->body_jntadr[b] = b - 1;
    p->body_dofnum[b] = dnum[b - 1];
    p->body_dofadr[b] = dadr[b - 1];
    p->body_geomnum[b] = 1;
    p->body_geomadr[b] = b;
    Set(p->body_ipos + 3 * b, {0.01 * b, 0.02, -0.01});
    int j = b - 1;
    p->jnt_type[j] = jtype[j];
    p->jnt_qposadr[j] = qadr[j];
    p->jnt_dofadr[j] = dadr[j];
    p->jnt_bodyid[j] = b;
    Set(p->jnt_pos + 3 * j, {0, 0, 0});
    for (int v = dadr[j]; v < dadr[j] + dnum[j]; v++) {
      p->dof_bodyid[v] = b;
      p->dof_jntid[v] = j;
      p->dof_parentid[v] = v - 1;
      p->dof_treeid[v] = 0;
      p->dof_damping[v] = 0.1;
    }
  }
  p->body_parentid[0] = 0;
  p->body_rootid[0] = 0;
  p->body_weldid[0] = 0;
  p->body_treeid[0] = -1;
  p->body_geomnum[0] = 1;
  p->body_geomadr[0] = 0;
  Set(p->body_pos + 3, {0, 0, 1});
  Set(p->body_pos + 6, {0.2, 0, 0});
  Set(p->body_pos + 9, {0, 0.3, 0});
  Set(p->body_pos + 12, {0, 0, -0.2});
  Set(p->jnt_axis + 3 * 2, {0, 1, 0});
  Set(p->jnt_pos + 3 * 2, {0.05, 0, 0});
  Set(p->jnt_axis + 3 * 3, {1, 0, 0});
  p->tree_bodyadr[0] = 1;
  p->tree_bodynum[0] = 4;
  p->tree_dofadr[0] = 0;
  p->tree_dofnum[0] = 11;
  Set(p->qpos0, {0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0});

  // Geoms: a plane on the world, then a sphere, capsule, box and cylinder on the bodies.
  const int gtype[5] = {kvGEOM_PLANE, kvGEOM_SPHERE, kvGEOM_CAPSULE, kvGEOM_BOX, kvGEOM_CYLINDER};
  for (int g = 0; g < 5; g++) {
    p->geom_type[g] = gtype[g];
    p->geom_bodyid[g] = g;
    p->geom_group[g] = g == 0 ? 0 : 1;
    Set(p->geom_size + 3 * g, {0.05, 0.1, 0.05});
  }
  Set(p->geom_size, {5, 5, 0.1});
  p->geom_group[4] = 3;
  p->site_bodyid[0] = 3;
  p->site_matid[0] = -1;
  p->site_type[0] = kvGEOM_SPHERE;
  p->site_group[0] = 0;
  Set(p->site_size, {0.02, 0, 0});
  p->cam_bodyid[0] = 1;
  Set(p->cam_pos, {0, -1, 0});
  Set(p->cam_quat, {0.7071067811865476, 0.7071067811865476, 0, 0});

  p->actuator_trntype[0] = kvTRN_JOINT;
  p->actuator_trnid[0] = 2;
  p->key_time[0] = 0.5;
  Set(p->key_qpos, {0.1, 0.2, 1.3, 1, 0, 0, 0, 0.9, 0.1, 0.3, 0.1, 0.4, 0.05});
  Set(p->key_qvel, {0.1, 0, 0, 0, 0.2, 0, 0, 0, 0.3, -0.5, 0.2});
  p->key_ctrl[0] = 0.25;
  p->stat.extent = 2;
  Validate(p);
  return m;
}

inline DataPtr MakeData(const kvModel* m) {
  DataPtr d(kv_makeData(m));
  if (!d) throw std::runtime_error("kv_makeData failed");
  return d;
}

}  // namespace kinevo::testing
