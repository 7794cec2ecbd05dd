// Declarations shared by the source files of kinevo._structs.
#pragma once

#include <kinevo/python/kv_wrapper.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace kinevo::python::structs {

namespace py = pybind11;

// A numpy array over engine memory; `base` keeps that memory alive.
template <typename T>
py::array View(T* data, std::vector<py::ssize_t> shape, py::handle base) {
  if (!data) {
    for (auto& s : shape) s = 0;
    static T dummy{};
    return py::array_t<T>(shape, &dummy, base);
  }
  return py::array_t<T>(shape, data, base);
}

void BindWrappers(py::module_& m);
void BindVisual(py::module_& m);
void BindEnums(py::module_& m);

}  // namespace kinevo::python::structs
