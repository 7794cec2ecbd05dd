// Objects that Python made with `Cls.__new__(Cls)` and never initialised, and `__init__` called
// again on a live object, for the classes of the package's extension modules.
//
// pybind11 runs a method of a never-initialised object on memory that it allocates on first use
// and never constructs, and it ignores a second `__init__` in silence. Once a module has called
// RefuseUnbuiltObjects, every class defined in it (and in its submodules) refuses both with
// ValueError: a method, a property or an argument conversion of an unbuilt object ("The Scene
// object was never initialised ..."), and `__init__` on an object that is already built. Code that
// takes objects as plain Python objects can ask IsBuilt itself.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <deque>
#include <string>
#include <utility>

#include <pybind11/pybind11.h>

namespace kinevo::python {

namespace unbuilt_detail {

namespace py = pybind11;

// Classes whose refusal names them; any further class gets a refusal without its name.
constexpr size_t kNamedClasses = 512;

// Each named class's refusal, made as the class is registered and used until exit.
inline constinit std::array<const std::string*, kNamedClasses> messages{};
inline size_t& MessagesUsed() {
  static size_t used = 0;
  return used;
}

// pybind11 calls a class's `operator_new` where it would allocate the value of an unbuilt object:
// these refuse instead, one per class so that the error can name it.
template <size_t I>
void* Refuse(size_t) {
  throw py::value_error(*messages[I]);
}
inline void* RefuseUnnamed(size_t) {
  throw py::value_error("The object was never initialised: it was made without its constructor.");
}
template <size_t... I>
constexpr std::array<void* (*)(size_t), sizeof...(I)> MakeRefusers(std::index_sequence<I...>) {
  return {&Refuse<I>...};
}
inline constexpr auto kRefusers = MakeRefusers(std::make_index_sequence<kNamedClasses>());

inline bool IsRefuser(void* (*hook)(size_t)) {
  if (hook == &RefuseUnnamed) return true;
  for (auto refuser : kRefusers) {
    if (hook == refuser) return true;
  }
  return false;
}

// The wrapped `__init__` of a class: the original constructor, run only on an unbuilt object.
struct InitGuard {
  PyObject* original;  // the constructor's function (strong reference, kept until exit)
  const py::detail::type_info* type;
  std::string already_built;
  std::string doc;
  PyMethodDef def;
};

inline bool IsBuiltAs(PyObject* object, const py::detail::type_info* type) {
  auto* inst = reinterpret_cast<py::detail::instance*>(object);
  py::detail::value_and_holder v_h = inst->get_value_and_holder(type, false);
  return v_h && v_h.instance_registered();
}

inline PyObject* GuardedInit(PyObject* capsule, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  auto* guard = static_cast<InitGuard*>(PyCapsule_GetPointer(capsule, nullptr));
  if (!guard) return nullptr;
  if (nargs >= 1 && PyObject_TypeCheck(args[0], guard->type->type) &&
      IsBuiltAs(args[0], guard->type)) {
    PyErr_SetString(PyExc_ValueError, guard->already_built.c_str());
    return nullptr;
  }
  return PyObject_Vectorcall(guard->original, args, static_cast<size_t>(nargs), kwnames);
}

// Wraps the class's own `__init__` (a pybind11 constructor) so that a second call raises; the
// wrapper keeps the constructor's name and signature text.
inline void GuardInit(py::handle cls, const py::detail::type_info* type, const std::string& name) {
  PyObject* dict = reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_dict;
  PyObject* init = PyDict_GetItemString(dict, "__init__");  // borrowed
  if (!init || !PyInstanceMethod_Check(init)) return;
  PyObject* function = PyInstanceMethod_Function(init);
  if (!PyCFunction_Check(function)) return;

  auto* guard = new InitGuard{};  // used until exit, like the class
  guard->original = py::reinterpret_borrow<py::object>(function).release().ptr();
  guard->type = type;
  guard->already_built = "The " + name +
                         " object is already initialised: __init__ cannot build it again; make a "
                         "new " +
                         name + " instead.";
  py::object doc = py::getattr(function, "__doc__", py::none());
  if (!doc.is_none()) guard->doc = py::str(doc);
  guard->def.ml_name = "__init__";
  guard->def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&GuardedInit));
  guard->def.ml_flags = METH_FASTCALL | METH_KEYWORDS;
  guard->def.ml_doc = doc.is_none() ? nullptr : guard->doc.c_str();

  py::object capsule = py::reinterpret_steal<py::object>(PyCapsule_New(guard, nullptr, nullptr));
  if (!capsule) throw py::error_already_set();
  py::object module_name = py::getattr(cls, "__module__", py::none());
  py::object wrapped = py::reinterpret_steal<py::object>(
      PyCFunction_NewEx(&guard->def, capsule.ptr(), module_name.ptr()));
  if (!wrapped) throw py::error_already_set();
  py::object method = py::reinterpret_steal<py::object>(PyInstanceMethod_New(wrapped.ptr()));
  if (!method) throw py::error_already_set();
  // Replacing an existing key keeps the class's attribute order.
  if (PyObject_SetAttrString(cls.ptr(), "__init__", method.ptr()) != 0) {
    throw py::error_already_set();
  }
}

inline void RefuseUnbuiltClass(py::handle cls) {
  auto* type_object = reinterpret_cast<PyTypeObject*>(cls.ptr());
  py::detail::type_info* type = py::detail::get_type_info(type_object);
  if (!type || type->type != type_object || IsRefuser(type->operator_new)) return;
  const std::string name = py::str(cls.attr("__name__"));
  size_t& used = MessagesUsed();
  if (used < kNamedClasses) {
    messages[used] =
        new std::string("The " + name + " object was never initialised: it was made by " + name +
                        ".__new__ without a constructor, and cannot be used.");
    type->operator_new = kRefusers[used++];
  } else {
    type->operator_new = &RefuseUnnamed;
  }
  GuardInit(cls, type, name);
}

// The classes defined in `scope` (a module or a class) under the module name `prefix`, nested
// classes and submodules included.
inline void RefuseUnbuiltIn(py::handle scope, const std::string& prefix, int depth) {
  if (depth > 8) return;
  py::list members = scope.attr("__dict__").attr("values")();  // a copy: classes change below
  for (py::handle value : members) {
    if (PyType_Check(value.ptr())) {
      py::object module = py::getattr(value, "__module__", py::none());
      if (module.is_none() || std::string(py::str(module)).rfind(prefix, 0) != 0) continue;
      RefuseUnbuiltClass(value);
      RefuseUnbuiltIn(value, prefix, depth + 1);
    } else if (PyModule_Check(value.ptr())) {
      const std::string name = py::str(value.attr("__name__"));
      if (name.rfind(prefix + ".", 0) == 0) RefuseUnbuiltIn(value, prefix, depth + 1);
    }
  }
}

}  // namespace unbuilt_detail

// Makes every class defined in `module` (its submodules and nested classes included) refuse use
// of an object that was never initialised, and a second `__init__`, with ValueError. Call it once
// the module is filled; calling it again changes nothing.
inline void RefuseUnbuiltObjects(pybind11::module_ module) {
  const std::string prefix = pybind11::str(module.attr("__name__"));
  unbuilt_detail::RefuseUnbuiltIn(module, prefix, 0);
}

// True when `object` is not an object of a bound class, or one whose constructor has run.
inline bool IsBuilt(pybind11::handle object) {
  const pybind11::detail::type_info* type = pybind11::detail::get_type_info(Py_TYPE(object.ptr()));
  return !type || unbuilt_detail::IsBuiltAs(object.ptr(), type);
}

}  // namespace kinevo::python
