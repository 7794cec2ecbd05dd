#include "python/callbacks/trampolines.h"

#include <cstring>
#include <exception>
#include <string>
#include <type_traits>

#include <pybind11/pybind11.h>

#include <kinevo/kv_error.h>
#include <kinevo/python/batch_callbacks.h>
#include <kinevo/python/interpreter_lock.h>

#include "platform/process/batch_calls.h"
#include "platform/process/log_traps.h"
#include "python/callbacks/callback_failure.h"
#include "python/callbacks/slots.h"
#include "python/callbacks/unexpected_error.h"
#include "python/callbacks/wrapper_lookup.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

struct NoResult {};

template <typename Result>
constexpr const char* ExpectedResult() {
  if constexpr (std::is_same_v<Result, int>) {
    return "an integer";
  } else if constexpr (std::is_same_v<Result, kvtNum>) {
    return "a number";
  } else {
    return "the correct type";
  }
}

// The Python error a failed call left on this thread, kept (normalised, with its traceback) as a
// new reference and left pending as well, where a caller's trap looks for it. Needs the lock.
PyObject* KeepPendingError() {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr && traceback != nullptr) PyException_SetTraceback(value, traceback);
  Py_XINCREF(value);
  PyErr_Restore(type, value, traceback);
  return value;
}

// Clears the pending error if it is still `exception`. Needs the lock.
void DropPendingError(PyObject* exception) {
  if (exception == nullptr || !PyErr_Occurred()) return;
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  if (value == exception) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
  } else {
    PyErr_Restore(type, value, traceback);
  }
}

// What a failed call hands to the abort path: strong references, either may be null.
struct FailedCall {
  PyObject* exception;
  PyObject* callable;
};

// A trampoline cannot hand a Python error to the engine: it reports one through the engine's
// error path. Reached with the Python error pending and the lock released; holds no object with
// a destructor across kvu_error, which may leave by a jump or an exception.
//  - kinevo::EngineError (the engine's throwing mode): the callback's exception goes with it as a
//    CallbackFailure, and nothing stays pending on the thread to surface in a later call.
//  - Anything else is a handler's own way out (a caller's trap, a batch worker's capture); the
//    pending error is the handler's to raise. A thread with no Python state of its own (an engine
//    worker) lost it when the lock was released: it goes to sys.unraisablehook instead.
// `own_thread_state`: the thread had its Python state before the trampoline was entered.
[[noreturn]] void AbortOnPythonError(FailedCall failed, bool own_thread_state) {
  try {
    kvu_error("Python exception raised");
  } catch (const kinevo::EngineError& error) {
    PyGILState_STATE gil = EnsureGil();
    DropPendingError(failed.exception);
    Py_XDECREF(failed.callable);
    PyGILState_Release(gil);
    throw CallbackFailure(error.what(), failed.exception);
  } catch (...) {
    PyGILState_STATE gil = EnsureGil();
    if (!own_thread_state && failed.exception != nullptr) {
      PyErr_Restore(Py_NewRef(Py_TYPE(failed.exception)), Py_NewRef(failed.exception),
                    PyException_GetTraceback(failed.exception));
      PyErr_WriteUnraisable(failed.callable);
    }
    Py_XDECREF(failed.exception);
    Py_XDECREF(failed.callable);
    PyGILState_Release(gil);
    throw;
  }
  std::terminate();
}

// A Python function installed after a batch call's start (a call refuses one at its start), fired
// for one of the call's simulations: it cannot run there, and the simulation stops with the
// refusal's text as its error. Reached without the lock, holding nothing.
[[noreturn]] void RefuseInBatch(Slot slot) {
  char text[kvLOGMESSAGE];
  FormatPythonCallbackInBatch(text, sizeof(text), SlotName(slot));
  kvu_error("%s", text);
  std::terminate();
}

// Whether the calling thread has a Python thread state that outlives the trampoline's own use of
// the lock. Call without the lock.
bool HasOwnThreadState() {
  return PyGILState_GetThisThreadState() != nullptr;
}

// Whether a hook fired on this thread does the work of a batch call. The engine does that work on
// its batch workers and, for a call of little work, on the thread of the call, which is inside a
// batch call of its own. A worker runs none of the package's code before the hook, so nothing can
// mark it, but it is a thread that Python never started: while a batch call is under way, a thread
// with no Python state of its own is taken for one. Python code that a hook runs is outside the
// call (OutsideEngineCall), and on a worker it has the hook's Python state.
bool InBatchWork(bool own_thread_state) {
  if (!BatchCallsUnderWay()) return false;
  return !own_thread_state || InOwnBatchCall();
}

// A new reference to the stored object of `slot` (null when empty), read under the lock.
PyObject* TakeStored(Slot slot) {
  PyGILState_STATE gil = EnsureGil();
  PyObject* callable = StoredObject(slot);
  Py_XINCREF(callable);
  PyGILState_Release(gil);
  return callable;
}

// While Python code that an engine call runs is running, the thread is out of that call. Out of its
// trapped stretch (a caller's trap, a batch worker's capture): its records go to the handler the
// thread has outside the stretch, and an engine or Studio call the Python code makes keeps its own
// error, type and text, as it would on any thread. Out of its batch calls: the hooks that the
// Python code's own engine calls fire are not a batch's.
class OutsideEngineCall {
 public:
  OutsideEngineCall() : batch_calls_(LeaveBatchCalls()) { LeaveLogTraps(&log_traps_); }
  ~OutsideEngineCall() {
    RestoreLogTraps(&log_traps_);
    RestoreBatchCalls(batch_calls_);
  }
  OutsideEngineCall(const OutsideEngineCall&) = delete;
  OutsideEngineCall& operator=(const OutsideEngineCall&) = delete;

 private:
  LogTrapState log_traps_;
  int batch_calls_;
};

// Calls `callable` with `args` and converts its result. Needs the lock. False with the Python
// error set when the slot is empty, the call raises, or a conversion fails.
template <typename Result, typename... Args>
bool CallStored(Slot slot, PyObject* callable, Result* result, Args&&... args) {
  if (callable == nullptr) {
    const std::string message = std::string("py_") + SlotName(slot) + " is null";
    SetUnexpectedError(message.c_str());
    return false;
  }
  try {
    const OutsideEngineCall outside;
    py::object value = py::reinterpret_borrow<py::object>(callable)(std::forward<Args>(args)...);
    if constexpr (!std::is_same_v<Result, NoResult>) {
      py::detail::make_caster<Result> caster;
      if (!caster.load(value, /*convert=*/true)) {
        PyErr_Clear();
        throw py::cast_error("");
      }
      *result = py::detail::cast_op<Result>(caster);
    }
    return true;
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (const py::cast_error&) {
    const std::string message =
        std::string(SlotName(slot)) + " callback did not return " + ExpectedResult<Result>();
    PyErr_SetString(PyExc_TypeError, message.c_str());
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return false;
}

// Hooks with a model and data: wrappers are found without the lock, then the callable runs.
template <typename Result, typename... Extra>
Result RunModelDataHook(Slot slot, const kvModel* m, const kvData* d, Extra... extra) {
  const bool own_thread_state = HasOwnThreadState();
  // A batch's simulations have no Python object: data that has one is not a batch's.
  if (d != nullptr && InBatchWork(own_thread_state) && !HasDataWrapper(d)) RefuseInBatch(slot);
  PyObject* callable = TakeStored(slot);
  PyObject* data = FindDataWrapper(d);
  PyObject* model = data != nullptr ? FindModelWrapper(m) : nullptr;

  Result result{};
  PyGILState_STATE gil = EnsureGil();
  const bool ok =
      data != nullptr && model != nullptr &&
      CallStored(slot, callable, &result, py::handle(model), py::handle(data), extra...);
  Py_XDECREF(model);
  Py_XDECREF(data);
  const FailedCall failed = ok ? FailedCall{} : FailedCall{KeepPendingError(), callable};
  if (ok) Py_XDECREF(callable);
  PyGILState_Release(gil);
  if (!ok) {
    AbortOnPythonError(failed, own_thread_state);
  }
  return result;
}

}  // namespace

void CallWarningHook(const char* message) {
  const bool own_thread_state = HasOwnThreadState();
  PyObject* callable = TakeStored(Slot::kUserWarning);
  NoResult none;
  PyGILState_STATE gil = EnsureGil();
  bool ok = false;
  if (callable == nullptr) {
    ok = CallStored(Slot::kUserWarning, callable, &none);
  } else {
    PyObject* text = message == nullptr
                         ? Py_NewRef(Py_None)
                         : PyUnicode_DecodeUTF8(
                               message, static_cast<Py_ssize_t>(std::strlen(message)), "strict");
    ok = text != nullptr && CallStored(Slot::kUserWarning, callable, &none, py::handle(text));
    Py_XDECREF(text);
  }
  const FailedCall failed = ok ? FailedCall{} : FailedCall{KeepPendingError(), callable};
  if (ok) Py_XDECREF(callable);
  PyGILState_Release(gil);
  if (!ok) {
    AbortOnPythonError(failed, own_thread_state);
  }
}

void CallPassiveHook(const kvModel* m, kvData* d) {
  RunModelDataHook<NoResult>(Slot::kPassive, m, d);
}

void CallControlHook(const kvModel* m, kvData* d) {
  RunModelDataHook<NoResult>(Slot::kControl, m, d);
}

int CallContactFilterHook(const kvModel* m, kvData* d, int geom1, int geom2) {
  return RunModelDataHook<int>(Slot::kContactFilter, m, d, geom1, geom2);
}

void CallSensorHook(const kvModel* m, kvData* d, int stage) {
  RunModelDataHook<NoResult>(Slot::kSensor, m, d, stage);
}

kvtNum CallTimerHook() {
  const bool own_thread_state = HasOwnThreadState();
  if (InBatchWork(own_thread_state)) RefuseInBatch(Slot::kTime);
  PyObject* callable = TakeStored(Slot::kTime);
  kvtNum result = 0;
  PyGILState_STATE gil = EnsureGil();
  const bool ok = CallStored(Slot::kTime, callable, &result);
  const FailedCall failed = ok ? FailedCall{} : FailedCall{KeepPendingError(), callable};
  if (ok) Py_XDECREF(callable);
  PyGILState_Release(gil);
  if (!ok) {
    AbortOnPythonError(failed, own_thread_state);
  }
  return result;
}

kvtNum CallActDynHook(const kvModel* m, const kvData* d, int id) {
  return RunModelDataHook<kvtNum>(Slot::kActDyn, m, d, id);
}

kvtNum CallActGainHook(const kvModel* m, const kvData* d, int id) {
  return RunModelDataHook<kvtNum>(Slot::kActGain, m, d, id);
}

kvtNum CallActBiasHook(const kvModel* m, const kvData* d, int id) {
  return RunModelDataHook<kvtNum>(Slot::kActBias, m, d, id);
}

}  // namespace kinevo::python
