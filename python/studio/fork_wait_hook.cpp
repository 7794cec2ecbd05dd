#include "python/studio/fork_wait_hook.h"

#include <cxxabi.h>

#include <Python.h>
#include <pybind11/pybind11.h>

#include "platform/process/fork_gate.h"

namespace kinevo::python {

namespace {

// Called by the interpreter with its lock held, just before it forks (os.fork, os.forkpty,
// multiprocessing's fork start, subprocess with a preexec_fn). The fork's own handler would wait
// for the other threads' stretches with the lock held, and every other Python thread with it: the
// wait happens here instead, without the lock, and the fork then waits only for what began since.
// The thread keeps its Python state: an exception cannot come from the wait.
// Nothing but the interpreter's unwind of the thread leaves it as an exception: a wait that could
// not be made (a lock's system error) leaves the whole wait to the fork, as a fork from C.
PyObject* WaitBeforeFork(PyObject*, PyObject*) {
  PyThreadState* thread = PyEval_SaveThread();
  try {
    WaitForStretchesBeforeFork();
  } catch (...) {
  }
  try {
    PyEval_RestoreThread(thread);
  } catch (abi::__forced_unwind&) {
    // The interpreter is shutting down and ends this (daemon) thread as it asks for the lock: its
    // fork will not come, and no stretch may wait for it.
    try {
      AbandonWaitBeforeFork();
    } catch (...) {
    }
    throw;
  }
  Py_RETURN_NONE;
}

PyMethodDef wait_before_fork_def = {"_wait_for_renderer_before_fork", &WaitBeforeFork, METH_NOARGS,
                                    nullptr};

}  // namespace

void RegisterForkWaitHook() {
  SetInterpreterLockCheck(&PyGILState_Check);
  pybind11::object hook = pybind11::reinterpret_steal<pybind11::object>(
      PyCFunction_New(&wait_before_fork_def, nullptr));
  if (!hook) throw pybind11::error_already_set();
  pybind11::module_::import("os").attr("register_at_fork")(pybind11::arg("before") = hook);
}

}  // namespace kinevo::python
