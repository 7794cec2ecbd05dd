// Why a batch does not run a Python function installed in one of the engine's callback slots: its
// simulations run on worker threads, and their data has no Python object to hand the function.
// A batch call refuses to start while one is installed (kinevo._batch); a Python function
// installed while another thread's batch call runs stops each simulation that fires it, with the
// same text as its error (kinevo._callbacks).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace kinevo::python {

// The refusal's text for `slot` ("kvcb_control"), written into `out` (cut to `size`, always
// terminated). Allocates nothing: the callbacks write it where the engine's error path may leave
// by a jump.
inline void FormatPythonCallbackInBatch(char* out, std::size_t size, const char* slot) {
  std::snprintf(out, size,
                "%s is a Python function, and a batch accepts only C callbacks: uninstall it with "
                "kinevo.set_%s(None), or install a C function through ctypes",
                slot, slot);
}

inline std::string PythonCallbackInBatchMessage(const char* slot) {
  char text[512];
  FormatPythonCallbackInBatch(text, sizeof(text), slot);
  return text;
}

}  // namespace kinevo::python
