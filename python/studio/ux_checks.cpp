#include "python/studio/ux_checks.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <pybind11/pybind11.h>

namespace kinevo::python::studio {

void RequireImGuiContext() {
  if (!ImGui::GetCurrentContext()) {
    PyErr_SetString(PyExc_RuntimeError, "No current Dear ImGui context.");
    throw pybind11::error_already_set();
  }
}

void RequireImGuiFrame() {
  RequireImGuiContext();
  if (!ImGui::GetCurrentContext()->WithinFrameScope) {
    PyErr_SetString(PyExc_RuntimeError, "No Dear ImGui frame in progress.");
    throw pybind11::error_already_set();
  }
}

}  // namespace kinevo::python::studio
