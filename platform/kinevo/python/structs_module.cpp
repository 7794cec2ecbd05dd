// kinevo._structs: the wrapper classes of the engine structs and the raw-pointer lookups.
#include "platform/kinevo/python/structs_common.h"

#include <kinevo/kv_error.h>
#include <kinevo/python/numpy_api.h>

namespace {

using kinevo::python::KvDataWrapper;
using kinevo::python::KvModelWrapper;

// Called without Python's lock, from any thread: the registry lives in libkinevo under a mutex.
extern "C" KvModelWrapper* LookupModelWrapper(const kvModel* m) {
  return static_cast<KvModelWrapper*>(_kvPRIVATE_findWrapper(0, m));
}
extern "C" KvDataWrapper* LookupDataWrapper(const kvData* d) {
  return static_cast<KvDataWrapper*>(_kvPRIVATE_findWrapper(1, d));
}

}  // namespace

PYBIND11_MODULE(_structs, m, pybind11::mod_gil_not_used()) {
  namespace py = pybind11;
  using namespace kinevo::python::structs;
  m.doc() = "Kinevo engine structs";
  kinevo::python::MakeNumpyApiTable();
  py::register_exception<kinevo::EngineError>(m, "EngineError", PyExc_RuntimeError);
  BindEnums(m);
  BindWrappers(m);
  BindVisual(m);

  // The native wrapper behind a model or data object, for checking the lookups.
  m.def("_wrapper_address", [](py::handle obj) -> uintptr_t {
    if (py::isinstance<KvModelWrapper>(obj))
      return reinterpret_cast<uintptr_t>(&obj.cast<KvModelWrapper&>());
    return reinterpret_cast<uintptr_t>(&obj.cast<KvDataWrapper&>());
  });

  py::dict builtins = py::reinterpret_borrow<py::dict>(PyEval_GetBuiltins());
  builtins["__KINEVO_STRUCTS_KVMODELWRAPPER_LOOKUP"] =
      py::int_(reinterpret_cast<uintptr_t>(&LookupModelWrapper));
  builtins["__KINEVO_STRUCTS_KVDATAWRAPPER_LOOKUP"] =
      py::int_(reinterpret_cast<uintptr_t>(&LookupDataWrapper));
}
