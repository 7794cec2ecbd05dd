#include "python/callbacks/setters.h"

#include <cstdint>
#include <string>

#include <pybind11/gil_safe_call_once.h>

#include "python/callbacks/default_timer.h"
#include "python/callbacks/unexpected_error.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

// ctypes._CFuncPtr, ctypes.cast and ctypes.c_void_p: either all three or none.
struct CtypesHandles {
  py::object cfuncptr;
  py::object cast;
  py::object c_void_p;
};

// Looked up on first need and kept for the process; a failed lookup is not retried.
const CtypesHandles& LoadCtypesHandles() {
  static py::gil_safe_call_once_and_store<CtypesHandles> storage;
  const CtypesHandles& handles = storage
                                     .call_once_and_store_result([] {
                                       CtypesHandles loaded;
                                       try {
                                         py::module_ ctypes = py::module_::import("ctypes");
                                         py::object cfuncptr = ctypes.attr("_CFuncPtr");
                                         py::object cast = ctypes.attr("cast");
                                         py::object c_void_p = ctypes.attr("c_void_p");
                                         loaded = {cfuncptr, cast, c_void_p};
                                       } catch (py::error_already_set&) {
                                         // Dropping the caught error clears it.
                                       }
                                       return loaded;
                                     })
                                     .get_stored();
  if (!handles.cfuncptr) {
    throw UnexpectedError("cannot find `ctypes._CFuncPtr`");
  }
  return handles;
}

bool IsCFunctionPointer(const CtypesHandles& ctypes, py::handle value) {
  const int is_instance = PyObject_IsInstance(value.ptr(), ctypes.cfuncptr.ptr());
  if (is_instance < 0) {
    throw py::error_already_set();
  }
  return is_instance != 0;
}

// A null function pointer reads as None here and fails the cast with pybind11's cast error.
std::uintptr_t FunctionAddress(const CtypesHandles& ctypes, py::handle value) {
  py::object address = ctypes.cast(value, ctypes.c_void_p).attr("value");
  return static_cast<std::uintptr_t>(address.cast<std::uint64_t>());
}

// Stored object first, then the hook, then the old object's release (which may run Python).
void Commit(Slot slot, py::handle value, std::uintptr_t hook) {
  PyObject* replacement = value.is_none() ? nullptr : Py_NewRef(value.ptr());
  PyObject* old = StoredObject(slot);
  StoredObject(slot) = replacement;
  WriteHook(slot, hook);
  Py_XDECREF(old);
}

std::uintptr_t DefaultTimerAddress() {
  return reinterpret_cast<std::uintptr_t>(&DefaultTimer);
}

}  // namespace

void InstallHook(Slot slot, py::handle value) {
  const CtypesHandles& ctypes = LoadCtypesHandles();
  std::uintptr_t hook = 0;
  if (IsCFunctionPointer(ctypes, value)) {
    hook = FunctionAddress(ctypes, value);
  } else if (!value.is_none()) {
    if (!PyCallable_Check(value.ptr())) {
      throw py::type_error("callback is not an Optional[Callable]");
    }
    hook = TrampolineAddress(slot);
  }
  Commit(slot, value, hook);
}

void InstallMemoryHook(Slot slot, py::handle value) {
  if (value.is_none()) {
    Commit(slot, value, 0);
    return;
  }
  const CtypesHandles& ctypes = LoadCtypesHandles();
  if (!IsCFunctionPointer(ctypes, value)) {
    throw py::type_error(std::string(SlotName(slot)) + " must be a C function pointer");
  }
  Commit(slot, value, FunctionAddress(ctypes, value));
}

void InstallTimeHook(py::handle value) {
  if (value.is_none()) {
    DefaultTimer();  // starts its clock if nothing has yet
    Commit(Slot::kTime, value, DefaultTimerAddress());
    return;
  }
  InstallHook(Slot::kTime, value);
}

py::object StoredOrNone(Slot slot) {
  PyObject* stored = StoredObject(slot);
  // Once other code has written the hook, the stored object is no longer what the engine calls.
  if (stored == nullptr || !HookIsAsWritten(slot)) return py::none();
  return py::reinterpret_borrow<py::object>(stored);
}

void InstallDefaultTimer() {
  DefaultTimer();
  Commit(Slot::kTime, py::none(), DefaultTimerAddress());
}

}  // namespace kinevo::python
