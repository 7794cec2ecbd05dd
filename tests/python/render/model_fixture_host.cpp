// A test-only extension module with an engine model of every kind of element the model scene
// draws, made by hand: the JSON descriptions have no flexes, skins, tendons or slider-cranks.
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <kinevo/kinevo.h>
#include <kinevo/python/kv_wrapper.h>
#include <pybind11/pybind11.h>

#include "tests/studio/scene/objects_model.h"

namespace {

using kinevo::python::KvWrapper;

// Bodies 0 (world) to 3; geoms: 0 a world plane, 1 a sphere on body 1, 2 a capsule on body 2;
// sites: 0 on body 2, 1 on body 3 (which has no geom); a rod flex of 5 edges, a skin, a tendon,
// two lights, and actuators 0 (a joint) and 1 (a slider-crank between sites 0 and 1).
pybind11::tuple ObjectsModel() {
  constexpr int kEdges = 5;
  kvModel counts;
  std::memset(&counts, 0, sizeof(counts));
  counts.nbody = 4;
  counts.ngeom = 3;
  counts.nsite = 2;
  counts.nflex = 1;
  counts.nflexvert = kEdges + 1;
  counts.nflexedge = kEdges;
  counts.nskin = 1;
  counts.ntendon = 1;
  counts.nlight = 2;
  counts.nactuator = 2;
  char error[256] = {};
  kvModel* m = kv_makeModel(&counts, error, sizeof(error));
  if (!m) throw std::runtime_error(std::string("kv_makeModel: ") + error);
  auto model = KvWrapper<kvModel_>::NewOwned(m, kv_deleteModel);

  kinevo::testing::FillObjectsModel(m);
  m->site_bodyid[1] = 3;

  kvData* d = kv_makeData(m);
  if (!d) throw std::runtime_error("kv_makeData failed");
  auto data = KvWrapper<kvData_>::NewOwned(d, kv_deleteData);
  for (int b = 0; b < m->nbody; ++b) d->xquat[4 * b] = 1;
  return pybind11::make_tuple(std::move(model), std::move(data));
}

}  // namespace

PYBIND11_MODULE(_model_fixture_host, m) {
  pybind11::module_::import("kinevo._structs");  // the model and data classes
  m.def("objects_model", &ObjectsModel);
}
