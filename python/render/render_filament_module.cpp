// The renderer's Python interface, the first submodule of kinevo._studio. It sets no docstring and
// imports nothing first.
#include <pybind11/pybind11.h>

#include "python/studio/submodules.h"

namespace kinevo::python {

void InitRenderFilamentSubmodule(pybind11::module_& m) {
  (void)m;
}

}  // namespace kinevo::python
