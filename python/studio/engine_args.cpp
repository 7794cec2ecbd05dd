#include "python/studio/engine_args.h"

#include <string>

#include <kinevo/python/kv_wrapper.h>

namespace py = pybind11;

namespace kinevo::python {
namespace {

template <typename T>
T* RawFromObject(py::handle object, bool allow_none, const char* what) {
  if (object.is_none()) {
    if (allow_none) return nullptr;
    throw py::cast_error(std::string("Unable to cast None to a reference to ") + what);
  }
  return object.cast<const KvWrapper<T>&>().get();
}

}  // namespace

const kvModel* ModelFromObject(py::handle model, bool allow_none) {
  return RawFromObject<kvModel_>(model, allow_none, "the model");
}

kvData* DataFromObject(py::handle data, bool allow_none) {
  return RawFromObject<kvData_>(data, allow_none, "the data");
}

}  // namespace kinevo::python
