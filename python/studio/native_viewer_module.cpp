// kinevo._studio.native_viewer_cc: the model scene and the Dear ImGui bridge for Python.
#include <pybind11/pybind11.h>

#include "python/studio/submodules.h"

namespace kinevo::python {

void InitNativeViewerSubmodule(pybind11::module_& m) {
  (void)m;
  ImportStructs();
}

}  // namespace kinevo::python
