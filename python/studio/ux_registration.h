// Registration functions of the ux submodule, one per area. InitUxSubmodule calls them in the
// submodule's registration order.
#pragma once

#include <pybind11/pybind11.h>

namespace kinevo::python::studio {

// RenderFlags, the module docstring, GuiTheme and UxState (python/studio/ux_types.cpp).
void RegisterUxTypes(pybind11::module_& m);
// reset_history, record_history, load_history_frame (python/studio/ux_history.cpp).
void RegisterUxHistory(pybind11::module_& m);
// MIN_FLY_SPEED (python/studio/ux_types.cpp).
void RegisterUxFlySpeed(pybind11::module_& m);

}  // namespace kinevo::python::studio
