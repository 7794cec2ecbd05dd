/*
 * Frees an engine batch and decides whether the callback slots permit a run. CheckHooks compares
 * the current slot values with those of the last pass and asks Python about the slots only when
 * they differ. A refusal leaves the snapshot untouched, so the next call checks again.
 */
#include "python/batch/batch.h"

#include <string>

#include <pybind11/pybind11.h>

#include <kinevo/python/batch_callbacks.h>

namespace py = pybind11;

namespace kinevo::python {
namespace {

constexpr const char* kGuardedSlots[8] = {
    "kvcb_passive", "kvcb_control", "kvcb_contactfilter", "kvcb_sensor",
    "kvcb_time",    "kvcb_act_dyn", "kvcb_act_gain",      "kvcb_act_bias",
};

template <typename Function>
std::uintptr_t Address(Function* function) {
  return reinterpret_cast<std::uintptr_t>(function);
}

}  // namespace

Batch::~Batch() {
  if (batch_ != nullptr) {
    kvb_deleteBatch(batch_);
  }
}

void Batch::CheckHooks() {
  const HookValues current = {
      Address(kvcb_passive),  Address(kvcb_control),  Address(kvcb_contactfilter),
      Address(kvcb_sensor),   Address(kvcb_time),     Address(kvcb_act_dyn),
      Address(kvcb_act_gain), Address(kvcb_act_bias),
  };
  {
    // Held for the comparison only. The Python calls below can release the interpreter lock, and a
    // thread that took it and then waited for this mutex would deadlock with this one.
    std::lock_guard<std::mutex> lock(snapshot_mutex_);
    if (current == snapshot_) {
      return;
    }
  }

  // Only kinevo._callbacks knows whether a slot value is a trampoline into Python.
  py::module_ callbacks = py::module_::import("kinevo._callbacks");
  py::object cfuncptr = py::module_::import("ctypes").attr("_CFuncPtr");
  for (const char* slot : kGuardedSlots) {
    py::object installed = callbacks.attr(("get_" + std::string(slot)).c_str())();
    if (installed.is_none()) {
      continue;
    }
    const int is_c_function = PyObject_IsInstance(installed.ptr(), cfuncptr.ptr());
    if (is_c_function < 0) {
      throw py::error_already_set();
    }
    if (is_c_function == 0) {
      throw py::value_error(PythonCallbackInBatchMessage(slot));
    }
  }

  std::lock_guard<std::mutex> lock(snapshot_mutex_);
  // Stores the values read on entry, so a slot changed during the Python calls still differs next
  // time.
  snapshot_ = current;
}

}  // namespace kinevo::python
