// ux: the docking layout of the Studio's frame.
#include <pybind11/pybind11.h>

#include <kinevo/python/interpreter_lock.h>

#include "python/studio/ux_checks.h"
#include "python/studio/ux_registration.h"
#include "studio/ux/dock_frame.h"

namespace py = pybind11;

namespace kinevo::python::studio {

void RegisterUxDockingLayout(py::module_& m) {
  m.def(
      "configure_docking_layout",
      [](bool show_toolbar, bool show_status_bar) {
        const DrawingInFrame drawing;
        // Only the C++ layout call runs without the interpreter lock. Its result is a plain
        // struct, so it can cross back before any Python object is made.
        kinevo::studio::DockRect r = WithoutGil([&] {
          return kinevo::studio::configure_docking_layout(show_toolbar, show_status_bar);
        });
        // Building the tuple needs the lock, which is held again here. The order x, y, w, h is the
        // one view_gizmo_gui expects for its workspace_rect.
        return py::make_tuple(static_cast<double>(r.x), static_cast<double>(r.y),
                              static_cast<double>(r.w), static_cast<double>(r.h));
      },
      py::arg("show_toolbar") = true, py::arg("show_status_bar") = true,
      "Configure the docking layout with Options (left) and Inspector (right) panes. Returns (x, "
      "y, w, h) of the central workspace area.");
}

}  // namespace kinevo::python::studio
