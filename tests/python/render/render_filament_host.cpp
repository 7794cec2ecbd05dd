// A test-only extension module that holds nothing but the `_render_filament` submodule, for
// tests that need it without the rest of `_studio` (and without the engine's Python package).
#include <pybind11/pybind11.h>

#include "python/render/registration.h"

PYBIND11_MODULE(_render_filament_host, m) {
  pybind11::module_ sub = m.def_submodule("_render_filament");
  kinevo::python::InitRenderFilamentSubmodule(sub);
}
