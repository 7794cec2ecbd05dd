// kinevo._batch: many simulations run together through the engine's batch interface.
#include <memory>
#include <optional>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <kinevo/python/kv_wrapper.h>
#include <kinevo/python/numpy_api.h>
#include <kinevo/python/unbuilt_objects.h>

#include "python/batch/array_args.h"
#include "python/batch/batch.h"
#include "python/batch/batch_stepping.h"
#include "python/batch/batch_views.h"
#include "python/batch/engine_error_trap.h"
#include "python/batch/jac_ray.h"
#include "python/batch/rollout.h"

namespace py = pybind11;
using namespace kinevo::python;

namespace {

constexpr int kSleepEnableBit = 0x10;
constexpr int kGuardedTreePolicy = 5;

// Models whose trees may fall asleep under the policy that calls back into user code have their
// callback slots checked before the batch is even made.
bool GuardAtConstruction(const kvModel* m) {
  if (!(m->opt.enableflags & kSleepEnableBit)) {
    return false;
  }
  for (int tree = 0; tree < m->ntree; ++tree) {
    if (m->tree_sleep_policy[tree] == kGuardedTreePolicy) {
      return true;
    }
  }
  return false;
}

std::unique_ptr<Batch> MakeBatch(const KvModelWrapper* model, int nsim, int nthread,
                                 bool persistent) {
  const kvModel* m = Required(model, "a model").get();
  auto batch = std::make_unique<Batch>();
  if (GuardAtConstruction(m)) {
    batch->CheckHooks();
  }
  kvbConfig config;
  kvb_defaultConfig(&config);
  config.nthread = nthread;
  config.persistent = persistent;
  char error[512] = "";
  kvBatch* handle =
      TrapEngineErrorsUnlocked(&kvb_makeBatch, m, nsim, static_cast<const kvbConfig*>(&config),
                               error, static_cast<int>(sizeof(error)));
  if (handle == nullptr) {
    error[sizeof(error) - 1] = '\0';
    throw py::value_error(error);
  }
  batch->Adopt(handle);
  return batch;
}

}  // namespace

PYBIND11_MODULE(_batch, m) {
  kinevo::python::MakeNumpyApiTable();
  RegisterStrayJumpTranslator();
  py::class_<Batch>(m, "Batch")
      .def(py::init(&MakeBatch), py::arg("model"), py::arg("nsim"), py::arg("nthread") = 0,
           py::arg("persistent") = false)
      .def_property_readonly("nsim", [](Batch& b) { return kvb_nsim(b.handle()); })
      .def_property_readonly("nthread", [](Batch& b) { return kvb_nthread(b.handle()); })
      .def_property_readonly("nstate", [](Batch& b) { return kvb_nstate(b.handle()); })
      .def_property_readonly("persistent", [](Batch& b) { return kvb_persistent(b.handle()) != 0; })
      .def("state", &StateView)
      .def("state_component", &StateComponent, py::arg("component"))
      .def("warning", &WarningView)
      .def("status", &StatusView)
      .def("error", &SimulationError, py::arg("sim"))
      .def("output", &OutputView, py::arg("name"))
      .def("expand", &ExpandView, py::arg("name"))
      .def("expanded", &ExpandedView, py::arg("name"))
      .def("step", &Step, py::arg("ids").noconvert() = py::none(), py::arg("nstep") = 1,
           py::arg("stage") = 0)
      .def("forward", &Forward, py::arg("ids").noconvert() = py::none(), py::arg("stage") = 3)
      .def("reset", &Reset, py::arg("ids").noconvert() = py::none(),
           py::arg("keyframe").noconvert() = py::none(), py::arg("stage") = 3)
      .def("get_model", &GetModel, py::arg("sim"), py::arg("model"))
      .def("get_data", &GetData, py::arg("sim"), py::arg("data"))
      .def("set_models", &SetModels, py::arg("models"))
      .def("set_const", &SetConst, py::arg("ids").noconvert() = py::none())
      .def("rollout", &Rollout, py::arg("ids").noconvert().none(true), py::arg("nstep"),
           py::arg("control").noconvert().none(true), py::arg("control_spec"), py::arg("records"))
      .def("jac", &Jacobians, py::arg("ids").noconvert().none(true), py::arg("body").noconvert(),
           py::arg("point").noconvert(), py::arg("jacp").noconvert().none(true),
           py::arg("jacr").noconvert().none(true))
      .def("ray", &Rays, py::arg("ids").noconvert().none(true), py::arg("pnt").noconvert(),
           py::arg("vec").noconvert(), py::arg("geomgroup").noconvert().none(true),
           py::arg("flg_static"), py::arg("bodyexclude").noconvert(), py::arg("dist").noconvert(),
           py::arg("geomid").noconvert(), py::arg("normal").noconvert().none(true));
  kinevo::python::RefuseUnbuiltObjects(m);
  // The engine's structs are arguments of the batch's calls: one made by __new__ alone is refused.
  kinevo::python::RefuseUnbuiltObjects(py::module_::import("kinevo._structs"));
  // A batch's first step looks ctypes up (Batch::CheckHooks): imported with this module, so
  // that no step imports it. A fork while another thread imported a module leaves the child
  // that module's import lock held by a thread it does not have, and the child's own first step
  // waited there forever. Without ctypes the module still loads; that step reports it.
  try {
    py::module_::import("ctypes");
  } catch (py::error_already_set&) {
    // Dropping the caught error clears it.
  }
}
