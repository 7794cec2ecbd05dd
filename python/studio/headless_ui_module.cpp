// kinevo._studio.headless_ui: the Studio interface drawn without a window and streamed to the
// browser.
#include <pybind11/pybind11.h>

#include "python/studio/submodules.h"

namespace kinevo::python {

void InitHeadlessUiSubmodule(pybind11::module_& m) {
  m.doc() = "Kinevo web viewer headless Studio UI, streamed to the browser";
}

}  // namespace kinevo::python
