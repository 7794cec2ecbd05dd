/*
 * Builds the models, state and camera that the interaction tests work on. MakeScene allocates a
 * model from element counts, fills its arrays by hand, makes the data from it and writes the world
 * poses directly, without running kv_forward. ParseScene takes the engine's own path through the
 * parser and kv_forward. Both throw with the engine's message when no model comes back.
 */
#include "tests/studio/ux/interaction/interaction_fixture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kinevo::testing {

const float kTriangle[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};

Scene MakeScene(const SceneSpec& spec) {
  kvModel counts;
  std::memset(&counts, 0, sizeof(counts));
  // One for the world, plus enough bodies for skin s to sit on body 1 + s. The sphere and the
  // flexes use body 1, so a spec with them needs at least one body or skin.
  counts.nbody = 1 + std::max(spec.bodies, spec.skins);
  counts.ngeom = spec.sphere ? 1 : 0;
  counts.nskin = spec.skins;
  // These counts size the arrays filled below, so they must match the strides used there: three
  // vertices, one face and one bone per skin.
  counts.nskinvert = 3 * spec.skins;
  counts.nskinface = spec.skins;
  counts.nskinbone = spec.skins;
  counts.nskinbonevert = 3 * spec.skins;
  counts.nflex = spec.flexes;
  counts.nflexvert = 3 * spec.flexes;
  counts.nflexelem = spec.flexes;
  counts.nflexelemdata = 3 * spec.flexes;
  char error[256] = {};
  Scene scene;
  scene.m.reset(kv_makeModel(&counts, error, sizeof(error)));
  if (!scene.m) throw std::runtime_error(std::string("kv_makeModel: ") + error);
  kvModel* m = scene.m.get();
  if (spec.sphere) {
    m->geom_type[0] = kvGEOM_SPHERE;
    m->geom_size[0] = 0.5;
    m->geom_bodyid[0] = 1;
    m->geom_group[0] = 0;
  }
  for (int s = 0; s < spec.skins; s++) {
    m->skin_vertadr[s] = 3 * s;
    m->skin_vertnum[s] = 3;
    m->skin_faceadr[s] = s;
    m->skin_facenum[s] = 1;
    m->skin_boneadr[s] = s;
    m->skin_bonenum[s] = 1;
    m->skin_texcoordadr[s] = -1;
    std::copy_n(kTriangle, 9, m->skin_vert + 9 * s);
    // Vertex numbers, here and in skin_bonevertid, count from the skin's own first vertex: skin 1
    // also uses 0, 1, 2, and its skin_vertadr of 3 places them.
    const int face[3] = {0, 1, 2};
    std::copy_n(face, 3, m->skin_face + 3 * s);
    m->skin_bonebodyid[s] = 1 + s;
    m->skin_bonebindquat[4 * s] = 1;
    m->skin_bonevertadr[s] = 3 * s;
    m->skin_bonevertnum[s] = 3;
    for (int v = 0; v < 3; v++) {
      m->skin_bonevertid[3 * s + v] = v;
      m->skin_bonevertweight[3 * s + v] = 1;
    }
  }
  for (int f = 0; f < spec.flexes; f++) {
    m->flex_dim[f] = 2;
    m->flex_vertadr[f] = 3 * f;
    m->flex_vertnum[f] = 3;
    m->flex_elemadr[f] = f;
    m->flex_elemnum[f] = 1;
    m->flex_elemdataadr[f] = 3 * f;
    m->flex_radius[f] = 0.01;
    m->flex_texcoordadr[f] = -1;
    for (int k = 0; k < 3; k++) {
      m->flex_elem[3 * f + k] = k;
      m->flex_vertbodyid[3 * f + k] = 1;
    }
  }
  scene.d.reset(kv_makeData(m));
  kvData* d = scene.d.get();
  // Quaternion and matrix must describe the same rotation, so both are set to identity; entries 0,
  // 4 and 8 are the matrix diagonal.
  for (int b = 0; b < m->nbody; b++) {
    std::fill_n(d->xpos + 3 * b, 3, 0.0);
    std::fill_n(d->xquat + 4 * b, 4, 0.0);
    d->xquat[4 * b] = 1;
    std::fill_n(d->xmat + 9 * b, 9, 0.0);
    d->xmat[9 * b] = d->xmat[9 * b + 4] = d->xmat[9 * b + 8] = 1;
  }
  if (spec.sphere) {
    std::fill_n(d->geom_xpos, 3, 0.0);
    std::fill_n(d->geom_xmat, 9, 0.0);
    d->geom_xmat[0] = d->geom_xmat[4] = d->geom_xmat[8] = 1;
  }
  for (int f = 0; f < spec.flexes; f++) {
    for (int i = 0; i < 9; i++) d->flexvert_xpos[9 * f + i] = kTriangle[i];
  }
  return scene;
}

Scene ParseScene(const char* json) {
  char error[512] = {};
  Scene scene;
  scene.m.reset(kv_parseModel(json, error, sizeof(error)));
  if (!scene.m) throw std::runtime_error(std::string("kv_parseModel: ") + error);
  scene.d.reset(kv_makeData(scene.m.get()));
  // Computes the world poses that tests read from the data, such as xipos.
  kv_forward(scene.m.get(), scene.d.get());
  return scene;
}

kvvCamera DownCamera(double height) {
  kvvCamera cam;
  kvv_defaultCamera(&cam);
  cam.lookat[0] = cam.lookat[1] = cam.lookat[2] = 0;
  cam.distance = height;
  cam.azimuth = 0;
  cam.elevation = -90;
  return cam;
}

}  // namespace kinevo::testing
