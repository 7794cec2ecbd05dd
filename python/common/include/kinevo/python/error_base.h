// Exceptions shared by the package's extension modules.
//
// Every module compiles its own copy of ErrorBase<T>, yet all of them raise the same Python type
// for one T: the first raise in the process creates "kinevo.<Name>" and parks it in the builtins
// dictionary under "__KINEVO_ERROR_<Name>", and every later module finds it there.
#pragma once

#include <pybind11/gil_safe_call_once.h>
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

namespace kinevo::python::_impl {

template <typename T>
class ErrorBase : public pybind11::builtin_exception {
 public:
  explicit ErrorBase(const std::string& message) : pybind11::builtin_exception(message) {}

  // Called by pybind11's exception translation, with the interpreter lock held.
  void set_error() const override {
    if (PyObject* type = CachedType()) {
      PyErr_SetString(type, what());
    }
    // Without a type, the error of the failed creation is pending and is raised instead.
  }

  // The shared type, or null with a Python error set when it could not be created. The caller
  // gets no reference of its own. Safe from any thread: it takes the interpreter lock itself.
  static PyObject* GetPythonType() {
    PyGILState_STATE gil = PyGILState_Ensure();
    const std::string name = T::kName;
    const std::string key = "__KINEVO_ERROR_" + name;
    PyObject* key_obj =
        PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()));
    if (key_obj == nullptr) {
      if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_RuntimeError, "Could not allocate string object!");
      }
      PyGILState_Release(gil);
      return nullptr;
    }

    // A raise already in progress must come out of this unchanged.
    PyObject *saved_type, *saved_value, *saved_tb;
    PyErr_Fetch(&saved_type, &saved_value, &saved_tb);

    PyObject* type = nullptr;
    PyObject* builtins = PyEval_GetBuiltins();
    PyObject* found = builtins ? PyDict_GetItemWithError(builtins, key_obj) : nullptr;
    if (found != nullptr) {
      // Our own reference: deleting the builtins entry later must not free the type under us.
      Py_INCREF(found);
      type = found;
    } else if (builtins != nullptr && !PyErr_Occurred()) {
      const std::string dotted = "kinevo." + name;
      PyObject* created = PyErr_NewException(dotted.c_str(), PyExc_Exception, nullptr);
      if (created != nullptr && PyDict_SetItem(builtins, key_obj, created) == 0) {
        type = created;
      } else {
        Py_XDECREF(created);
      }
    }
    if (type != nullptr) {
      PyErr_Restore(saved_type, saved_value, saved_tb);
    } else {
      // The failure's own error is the one to raise.
      Py_XDECREF(saved_type);
      Py_XDECREF(saved_value);
      Py_XDECREF(saved_tb);
      if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_RuntimeError, "builtins dictionary is not available");
      }
    }
    Py_DECREF(key_obj);
    PyGILState_Release(gil);
    return type;
  }

  // The module's cache of the shared type: filled at the first raise, then kept for the process.
  // A failed creation leaves it empty (with the Python error set), so the next raise tries again.
  // Must be called with the interpreter lock held.
  static PyObject* CachedType() {
    static pybind11::gil_safe_call_once_and_store<PyObject*> storage;
    try {
      return storage
          .call_once_and_store_result([] {
            PyObject* type = GetPythonType();
            if (type == nullptr) {
              throw pybind11::error_already_set();
            }
            return type;
          })
          .get_stored();
    } catch (pybind11::error_already_set& e) {
      e.restore();
      return nullptr;
    }
  }
};

}  // namespace kinevo::python::_impl
