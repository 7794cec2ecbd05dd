// pybind11's table of numpy's C API, made as an extension module loads. pybind11 makes it at its
// first use, letting go of the interpreter lock around the one-time setup and taking it back in a
// guard's destructor. On a daemon thread whose first use of numpy comes as the interpreter exits,
// the interpreter ends the thread as it asks for the lock there (pthread_exit), the unwind meets
// that destructor, and the process aborts instead of exiting with its status. The table is one
// per extension module: each module that hands numpy arrays across makes its own as it loads, on
// the importing thread.
#pragma once

#include <pybind11/numpy.h>

namespace kinevo::python {

// Without numpy the table is not made; each use then raises the ImportError, as before.
inline void MakeNumpyApiTable() {
  try {
    pybind11::detail::npy_api::get();
  } catch (const pybind11::error_already_set&) {
  }
}

}  // namespace kinevo::python
