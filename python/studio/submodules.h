// Initialisers of the seven submodules of kinevo._studio. The module entry creates each submodule
// and hands it to its initialiser, in the order in which they are declared here.
#pragma once

#include <pybind11/pybind11.h>

#include "platform/process/fork_handlers.h"

namespace kinevo::python {

// The renderer's Python interface (python/render/render_filament_module.cpp).
void InitRenderFilamentSubmodule(pybind11::module_& m);
// The model scene and the Dear ImGui bridge (python/studio/native_viewer_module.cpp).
void InitNativeViewerSubmodule(pybind11::module_& m);
// Paced stepping and the ring of recorded states (python/studio/sim_module.cpp).
void InitSimSubmodule(pybind11::module_& m);
// The Studio's panels, theme, settings and value types (python/studio/ux_module.cpp).
void InitUxSubmodule(pybind11::module_& m);
// The SDL2 window (python/studio/window_module.cpp).
void InitWindowSubmodule(pybind11::module_& m);
// The headless Studio interface streamed to the browser (python/studio/headless_ui_module.cpp).
void InitHeadlessUiSubmodule(pybind11::module_& m);
// The browser's state payload serialisation (python/studio/state_payload_module.cpp).
void InitStatePayloadSubmodule(pybind11::module_& m);

// The windows' turn in a child made by fork(): a parent's thread's turn is given back
// (python/studio/window_module.cpp), for the module's list of fork handlers.
ForkHandlers WindowsTurnForkHandlers();

// Imports kinevo._structs, so that the engine package's wrapper classes are registered before a
// submodule binds functions that take them, and drops the module reference. A failed import
// raises (pybind11::error_already_set).
void ImportStructs();

}  // namespace kinevo::python
