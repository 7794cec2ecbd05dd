// Items of a list argument that the call converts one by one. pybind11's own cast error for an
// item names neither the item nor the class it should have been ("... to C++ type '?'"); these
// raise the same kind of error with both, so a caller can tell which item of which argument to
// mend.
#pragma once

#include <cstddef>
#include <string>

#include <pybind11/pybind11.h>

namespace kinevo::python {

// The name of `type`, a Python type.
inline std::string PythonTypeName(pybind11::handle type) {
  return pybind11::str(type.attr("__name__")).cast<std::string>();
}

// "<name>: item <index> is <type of item>, not <expected>.": the TypeError of an item refused
// like an argument of another type.
inline std::string ItemTypeText(const char* name, size_t index, pybind11::handle item,
                                pybind11::handle expected) {
  return std::string(name) + ": item " + std::to_string(index) + " is " +
         PythonTypeName(pybind11::type::handle_of(item)) + ", not " + PythonTypeName(expected) +
         ".";
}

// Item `index` of the list argument `name` as the bound class T. Any other item, None included,
// raises pybind11's cast error (RuntimeError), whose text begins as pybind11's own does:
// "Unable to cast Python instance of type int to KvGeom (extra_geoms: item 1)."
template <typename T>
T& CastItem(pybind11::handle item, size_t index, const char* name) {
  namespace py = pybind11;
  if (item.is_none() || !py::isinstance<T>(item)) {
    throw py::cast_error("Unable to cast Python instance of type " +
                         PythonTypeName(py::type::handle_of(item)) + " to " +
                         PythonTypeName(py::type::of<T>()) + " (" + name + ": item " +
                         std::to_string(index) + ").");
  }
  return item.cast<T&>();
}

}  // namespace kinevo::python
