// kinevo._studio.window: the Studio's SDL2 window.
#include <pybind11/pybind11.h>

#include "python/studio/submodules.h"

namespace kinevo::python {

void InitWindowSubmodule(pybind11::module_& m) {
  (void)m;
}

}  // namespace kinevo::python
