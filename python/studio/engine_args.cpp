/*
 * Turns Python model and data objects into raw engine pointers and checks that data and cameras
 * fit the model. The pointers hold no reference to the Python objects, so a caller must keep those
 * alive while using them.
 */
#include "python/studio/engine_args.h"

#include <string>

#include <kinevo/python/kv_wrapper.h>

#include "python/render/data_fit.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

template <typename T>
T* RawFromObject(py::handle object, bool allow_none, const char* what) {
  if (object.is_none()) {
    if (allow_none) return nullptr;
    throw py::cast_error(std::string("Unable to cast None to a reference to ") + what);
  }
  // Cast to a reference, so the wrapper is not copied; an object of another type makes the cast
  // throw.
  return object.cast<const KvWrapper<T>&>().get();
}

}  // namespace

void RequireDataFitsModel(const kvModel* model, const kvData* data) {
  if (!DataFitsModel(model, data)) {
    throw py::value_error("the data was made for a model of other sizes");
  }
}

const kvModel* ModelOfData(py::handle data) {
  // A missing `_model` reads as None, and the result is then null with no size check made.
  py::object model = py::getattr(data, "_model", py::none());
  if (model.is_none()) return nullptr;
  const kvModel* m = model.cast<const KvWrapper<kvModel_>&>().get();
  if (!m) return nullptr;
  RequireDataFitsModel(m, data.cast<const KvWrapper<kvData_>&>().get());
  return m;
}

void RequireCameraInModel(const kvModel* model, const kvvCamera* camera) {
  // The camera number counts just for fixed cameras.
  if (camera->type != kvCAMERA_FIXED) return;
  // Valid numbers run from 0 to ncam - 1, so a model without cameras refuses each one.
  if (camera->fixedcamid < 0 || camera->fixedcamid >= model->ncam) {
    throw py::index_error("fixed camera " + std::to_string(camera->fixedcamid) +
                          " is outside the model's " + std::to_string(model->ncam) + " cameras");
  }
}

const kvModel* ModelFromObject(py::handle model, bool allow_none) {
  return RawFromObject<kvModel_>(model, allow_none, "the model");
}

kvData* DataFromObject(py::handle data, bool allow_none) {
  return RawFromObject<kvData_>(data, allow_none, "the data");
}

}  // namespace kinevo::python
