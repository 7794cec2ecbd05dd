// ux: the theme and the Dear ImGui and plot contexts the interface draws into.
#include <imgui.h>
#include <imgui_internal.h>
#include <pybind11/pybind11.h>

#include <cstdint>

#include <kinevo/python/interpreter_lock.h>

#include "python/studio/ux_checks.h"
#include "studio/ux/themes.h"
#include "studio/ux/ui_contexts.h"

namespace py = pybind11;

namespace kinevo::python::studio {

void RegisterUxContext(py::module_& m) {
  using kinevo::studio::GuiTheme;

  m.def(
      "setup_theme",
      [](GuiTheme theme) {
        // This check raises through the Python C API and therefore comes before the lock is
        // released. The scope inside then holds the context while the theme is applied, and ends
        // before the lock is taken back.
        RequireImGuiContext();
        WithoutGil([&] {
          UseCurrentContext use;
          kinevo::studio::SetupTheme(theme);
        });
      },
      py::arg("theme"), "Set up Dear ImGui visual theme.");

  m.def(
      "set_imgui_context",
      [](int64_t ptr) {
        // The address is handed on as a number and is not cast to a pointer here; a false result
        // becomes a ValueError.
        if (!kinevo::studio::SetCurrentImGuiContext(static_cast<uintptr_t>(ptr))) {
          throw py::value_error("ptr is neither 0 nor a live Dear ImGui context of the Studio.");
        }
      },
      py::arg("ptr"), "Set ImGui context pointer.");

  m.def(
      "set_implot_context",
      [](int64_t ptr) {
        if (!kinevo::studio::SetCurrentPlotContext(static_cast<uintptr_t>(ptr))) {
          throw py::value_error("ptr is neither 0 nor a live ImPlot context of the Studio.");
        }
      },
      py::arg("ptr"), "Set ImPlot context pointer.");

  m.def(
      "unwind_imgui_frame",
      [] {
        // UseCurrentContext is the only check in this function. It throws std::runtime_error,
        // which needs no interpreter lock, and pybind11 turns it into a RuntimeError after it
        // leaves the lambda.
        return WithoutGil([&] {
          UseCurrentContext use;
          return kinevo::studio::UnwindImGuiFrame();
        });
      },
      "Unwinds every ImGui and ImPlot Begin*/Push* left open since NewFrame() without "
      "asserting; returns whether a frame was in progress.");
}

}  // namespace kinevo::python::studio
