// Conversion of the engine objects and Studio objects that Python passes to the _studio functions.
#pragma once

#include <kinevo/kinevo.h>

#include <pybind11/pybind11.h>

#include <string>

namespace kinevo::python {

// The raw model or data behind an argument declared as a plain object. Another type raises
// pybind11's cast error (a RuntimeError beginning "Unable to cast Python instance of type ").
// None raises a RuntimeError too when `allow_none` is false, and gives null otherwise.
const kvModel* ModelFromObject(pybind11::handle model, bool allow_none);
kvData* DataFromObject(pybind11::handle data, bool allow_none);

// Raises ValueError "the data was made for a model of other sizes" unless `data` fits `model`
// (DataFitsModel): the model's sizes index the data's arrays. Every function that takes a model
// and a data checks them with it before it reads either.
void RequireDataFitsModel(const kvModel* model, const kvData* data);

// The model a Python KvData was made for (the model it keeps), or null when it names none.
// Raises ValueError when the data does not fit that model.
const kvModel* ModelOfData(pybind11::handle data);

// Raises IndexError "fixed camera <id> is outside the model's <n> cameras" when `camera` is a
// fixed camera whose id names no camera of `model`: its pose would be read past the data's
// arrays.
void RequireCameraInModel(const kvModel* model, const kvvCamera* camera);

// The object behind a pointer parameter that must not be None; raises TypeError
// "<param> must be a <type>, not None" for null.
template <typename T>
T& RequireObject(T* object, const char* param, const char* type) {
  if (object == nullptr) {
    throw pybind11::type_error(std::string(param) + " must be a " + type + ", not None");
  }
  return *object;
}

// The object behind a pointer parameter that takes None through the binding (so that None can be
// refused the way the binding library refuses other objects it cannot cast): raises the library's
// cast error, a RuntimeError "Unable to cast None to a reference to <what>", for null.
template <typename T>
T& RequireCast(T* object, const char* what) {
  if (object == nullptr) {
    throw pybind11::cast_error(std::string("Unable to cast None to a reference to ") + what);
  }
  return *object;
}

}  // namespace kinevo::python
