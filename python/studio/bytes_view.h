// The bytes of a Python bytes object as a span, for the submodules that take byte strings.
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>

namespace kinevo::python {

// Valid while the object lives (bytes never change).
inline std::span<const uint8_t> BytesView(const pybind11::bytes& bytes) {
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.ptr(), &data, &size) != 0) throw pybind11::error_already_set();
  return {reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size)};
}

}  // namespace kinevo::python
