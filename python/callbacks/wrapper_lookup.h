// From a raw engine struct back to the Python wrapper object that kinevo._structs made for it.
#pragma once

#include <Python.h>

#include <kinevo/kinevo.h>

namespace kinevo::python {

// Call without the interpreter lock. Returns a new reference to the wrapper object, or null with
// the Python error set on this thread (the caller then takes the abort path).
PyObject* FindModelWrapper(const kvModel* m);
PyObject* FindDataWrapper(const kvData* d);
// Whether `d` has a Python object (kinevo.KvData), without the lock and without setting an error.
bool HasDataWrapper(const kvData* d);

}  // namespace kinevo::python
