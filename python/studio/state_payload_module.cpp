// kinevo._studio.state_payload: serialisation of the viewer state sent to the browser.
#include <pybind11/pybind11.h>

#include "python/studio/submodules.h"

namespace kinevo::python {

void InitStatePayloadSubmodule(pybind11::module_& m) {
  ImportStructs();
  m.doc() = "Kinevo web viewer state payload serialization";
}

}  // namespace kinevo::python
