// Small engine models for the interaction tests: a body with a sphere geom, skinned triangles and
// flex triangles, each placed by the test; a free camera looking straight down.
#pragma once

#include <kinevo/kinevo.h>

#include <functional>
#include <memory>
#include <vector>

namespace kinevo::testing {

struct ModelDeleter {
  void operator()(kvModel* m) const { kv_deleteModel(m); }
};
struct DataDeleter {
  void operator()(kvData* d) const { kv_deleteData(d); }
};

struct Scene {
  std::unique_ptr<kvModel, ModelDeleter> m;
  std::unique_ptr<kvData, DataDeleter> d;
};

struct SceneSpec {
  int bodies = 1;       // besides the world
  bool sphere = false;  // a sphere of radius 0.5 on body 1, at the body's position
  int skins = 0;        // skin s: the triangle below on body 1 + s (bodies are added as needed)
  int flexes = 0;       // flex f: the triangle below, its vertices at z = 0 on body 1
};

// The triangle (-1, -1), (1, -1), (0, 1) in the xy plane.
extern const float kTriangle[9];

// Bodies stand at the origin, unturned; the test moves them through d->xpos / d->xquat (and the
// sphere through d->geom_xpos, flexes through d->flexvert_xpos).
Scene MakeScene(const SceneSpec& spec);

// A model parsed from JSON, with kv_forward run on it.
Scene ParseScene(const char* json);

// A free camera at (0, 0, height) looking straight down (azimuth 0, elevation -90).
kvvCamera DownCamera(double height);

}  // namespace kinevo::testing
