// kinevo._studio.window: the Studio's SDL2 window.
#include <pybind11/pybind11.h>

#include "python/studio/submodules.h"
#include "studio/ux/assets.h"

namespace kinevo::python {

void InitWindowSubmodule(pybind11::module_& m) {
  (void)m;
  // The engine serves "font:" and "filament:" resources from the asset folder beside this module
  // (skipped when a provider for "font:" is already registered).
  kinevo::studio::RegisterAssetProvider();
}

}  // namespace kinevo::python
