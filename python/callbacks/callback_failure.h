// The engine error of a Python callback that failed, carrying the callback's own exception.
//
// A trampoline reports a failed callback through the engine's error path. When that path throws
// kinevo::EngineError, the trampoline throws this instead: still an EngineError with the engine's
// text for every C++ catcher, plus the callback's exception, so that the binding boundary raises
// the Python EngineError from it (`raise EngineError(...) from exc`). The exception object travels
// with the C++ exception, so it belongs to this one failure whatever thread catches it.
#pragma once

#include <memory>
#include <string>

#include <Python.h>

#include <kinevo/kv_error.h>

namespace kinevo::python {

class CallbackFailure : public kinevo::EngineError {
 public:
  // Takes over the reference to `exception` (may be null). Needs no interpreter lock.
  CallbackFailure(const std::string& message, PyObject* exception);

  // The callback's exception, or null; borrowed. Read with the interpreter lock held.
  PyObject* exception() const { return exception_.get(); }

 private:
  // Shared by the copies a throw makes; the last one releases it under the lock, on any thread.
  std::shared_ptr<PyObject> exception_;
};

// Makes a CallbackFailure that leaves a bound function the Python EngineError of kinevo._structs
// (RuntimeError if that cannot be found) with the failure's text, its __cause__ and __context__
// the callback's exception. A callback's exception that is no Exception (KeyboardInterrupt,
// SystemExit, GeneratorExit) is raised as itself instead. Registered once, when the module is
// loaded.
void RegisterCallbackFailureTranslator();

}  // namespace kinevo::python
