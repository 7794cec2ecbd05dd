#include "python/callbacks/callback_failure.h"

#include <exception>

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace kinevo::python {
namespace {

void ReleaseUnderLock(PyObject* object) {
  // At interpreter shutdown the lock cannot be taken any more: the reference is left behind.
  if (object == nullptr || !Py_IsInitialized() || _Py_IsFinalizing()) return;
  PyGILState_STATE gil = PyGILState_Ensure();
  Py_DECREF(object);
  PyGILState_Release(gil);
}

// kinevo._structs.EngineError, as a new reference; RuntimeError, its base, when it is missing.
PyObject* EngineErrorType() {
  PyObject* structs = PyImport_ImportModule("kinevo._structs");
  PyObject* type = structs ? PyObject_GetAttrString(structs, "EngineError") : nullptr;
  Py_XDECREF(structs);
  if (type == nullptr || !PyExceptionClass_Check(type)) {
    PyErr_Clear();
    Py_XDECREF(type);
    type = Py_NewRef(PyExc_RuntimeError);
  }
  return type;
}

// Sets the pending error to EngineError(message) from `cause`. Needs the lock.
void RaiseEngineErrorFrom(const char* message, PyObject* cause) {
  PyObject* type = EngineErrorType();
  PyErr_SetString(type, message);
  Py_DECREF(type);
  if (cause == nullptr) return;
  PyObject *raised_type, *raised, *traceback;
  PyErr_Fetch(&raised_type, &raised, &traceback);
  PyErr_NormalizeException(&raised_type, &raised, &traceback);
  if (raised != nullptr) {
    PyException_SetCause(raised, Py_NewRef(cause));  // also sets __suppress_context__
    PyException_SetContext(raised, Py_NewRef(cause));
  }
  PyErr_Restore(raised_type, raised, traceback);
}

// Whether `exception` asks the program to stop rather than reports a fault: a BaseException that
// is no Exception (KeyboardInterrupt, SystemExit, GeneratorExit). Needs the lock.
bool AsksToStop(PyObject* exception) {
  return exception != nullptr && !PyErr_GivenExceptionMatches(exception, PyExc_Exception);
}

// Sets `exception` itself, with its traceback, as the pending error. Needs the lock.
void RaiseAsItIs(PyObject* exception) {
  PyErr_Restore(Py_NewRef(Py_TYPE(exception)), Py_NewRef(exception),
                PyException_GetTraceback(exception));
}

}  // namespace

CallbackFailure::CallbackFailure(const std::string& message, PyObject* exception)
    : kinevo::EngineError(message), exception_(exception, &ReleaseUnderLock) {}

void RegisterCallbackFailureTranslator() {
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const CallbackFailure& failure) {
      // Ctrl-C or sys.exit() in a callback stops the program as it would anywhere else: the
      // caller's `except KeyboardInterrupt` and the exit status see it, not an engine error.
      if (AsksToStop(failure.exception())) {
        RaiseAsItIs(failure.exception());
      } else {
        RaiseEngineErrorFrom(failure.what(), failure.exception());
      }
    }
  });
}

}  // namespace kinevo::python
