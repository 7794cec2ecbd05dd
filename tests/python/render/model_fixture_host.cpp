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

  const int types[3] = {kvGEOM_PLANE, kvGEOM_SPHERE, kvGEOM_CAPSULE};
  const double sizes[9] = {1, 2, 0.1, 0.1, 0, 0, 0.05, 0.2, 0};
  for (int g = 0; g < 3; ++g) {
    m->geom_type[g] = types[g];
    m->geom_bodyid[g] = g;
    for (int k = 0; k < 3; ++k) m->geom_size[3 * g + k] = sizes[3 * g + k];
  }
  m->site_type[0] = m->site_type[1] = kvGEOM_SPHERE;
  m->site_bodyid[0] = 2;
  m->site_bodyid[1] = 3;
  m->site_matid[0] = m->site_matid[1] = -1;
  m->flex_dim[0] = 1;
  m->flex_vertnum[0] = kEdges + 1;
  m->flex_edgenum[0] = kEdges;
  m->flex_radius[0] = 0.01;
  for (int e = 0; e < kEdges; ++e) {
    m->flex_edge[2 * e] = e;
    m->flex_edge[2 * e + 1] = e + 1;
  }
  m->skin_matid[0] = -1;
  m->tendon_matid[0] = -1;
  m->actuator_trntype[1] = kvTRN_SLIDERCRANK;
  m->actuator_trnid[2] = 0;
  m->actuator_trnid[3] = 1;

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
