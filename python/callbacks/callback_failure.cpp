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

}  // namespace

CallbackFailure::CallbackFailure(const std::string& message, PyObject* exception)
    : kinevo::EngineError(message), exception_(exception, &ReleaseUnderLock) {}

void RegisterCallbackFailureTranslator() {
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const CallbackFailure& failure) {
      RaiseEngineErrorFrom(failure.what(), failure.exception());
    }
  });
}

}  // namespace kinevo::python
