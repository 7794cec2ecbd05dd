// ux: the viewport's selection combos, the view gizmo and set_camera.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <string>

#include <kinevo/python/kv_wrapper.h>

#include "python/studio/engine_args.h"
#include "python/studio/ux_checks.h"
#include "python/studio/ux_registration.h"
#include "studio/ux/selection_menus.h"
#include "studio/ux/ux_state.h"
#include "studio/ux/view_gizmo.h"

namespace py = pybind11;

namespace kinevo::python::studio {
namespace {

using kinevo::studio::UxState;

// A label or frame kind outside its table would index past the combo's names.
void RequireKind(int value, int count, const char* member) {
  if (value < 0 || value >= count) {
    throw py::value_error(std::string("vis_options.") + member + " must lie in 0 to " +
                          std::to_string(count - 1) + ", got " + std::to_string(value));
  }
}

bool LabelSelectionGui(const KvWrapper<kvvOption_>& vis_options) {
  kvvOption* opt = vis_options.get();
  RequireKind(opt->label, kvNLABEL, "label");
  RequireImGuiFrame();
  py::gil_scoped_release release;
  return kinevo::studio::label_selection_gui(opt);
}

bool FrameSelectionGui(const KvWrapper<kvvOption_>& vis_options) {
  kvvOption* opt = vis_options.get();
  RequireKind(opt->frame, kvNFRAME, "frame");
  RequireImGuiFrame();
  py::gil_scoped_release release;
  return kinevo::studio::frame_selection_gui(opt);
}

bool CameraSelectionGui(const KvWrapper<kvModel_>& model, const KvWrapper<kvData_>& data,
                        const KvWrapper<kvvCamera_>& camera, UxState& ux_state) {
  RequireImGuiFrame();
  py::gil_scoped_release release;
  return kinevo::studio::camera_selection_gui(model.get(), data.get(), camera.get(),
                                              &ux_state.camera_index);
}

bool ViewGizmoGui(const KvWrapper<kvModel_>& model, const KvWrapper<kvData_>& data,
                  const KvWrapper<kvvCamera_>& camera, UxState& ux_state,
                  const std::array<float, 4>& workspace_rect) {
  RequireImGuiFrame();
  kinevo::studio::WorkspaceRect rect{workspace_rect[0], workspace_rect[1], workspace_rect[2],
                                     workspace_rect[3]};
  py::gil_scoped_release release;
  return kinevo::studio::view_gizmo_gui(model.get(), data.get(), camera.get(),
                                        &ux_state.camera_index, &ux_state.gizmo_transition, &rect);
}

int32_t SetCamera(const KvWrapper<kvModel_>& model, const KvWrapper<kvvCamera_>& camera,
                  int32_t request_idx) {
  py::gil_scoped_release release;
  return kinevo::studio::ApplyCameraIndex(model.get(), camera.get(), request_idx);
}

}  // namespace

void RegisterUxSelection(py::module_& m) {
  m.def("label_selection_gui", &LabelSelectionGui, py::arg("vis_options"),
        "Render the visualization label selection GUI.");
  m.def("frame_selection_gui", &FrameSelectionGui, py::arg("vis_options"),
        "Render the visualization frame selection GUI.");
  m.def("camera_selection_gui", &CameraSelectionGui, py::arg("model"), py::arg("data"),
        py::arg("camera"), py::arg("ux_state"),
        "Render the camera selection GUI. Modifies ux_state.camera_index. Returns true if camera "
        "changed.");
  m.def("view_gizmo_gui", &ViewGizmoGui, py::arg("model"), py::arg("data"), py::arg("camera"),
        py::arg("ux_state"), py::arg("workspace_rect"),
        "Renders the XYZ view gizmo in workspace_rect, the (x, y, w, h) from "
        "configure_docking_layout. May modify ux_state.camera_index. Returns true if the camera "
        "changed.");
  m.def("set_camera", &SetCamera, py::arg("model"), py::arg("camera"), py::arg("request_idx"),
        "Set the camera index and update the camera object.");
}

void RegisterUxCameraIndices(py::module_& m) {
  m.attr("FREE_CAMERA_IDX") = kinevo::studio::kFreeCameraIndex;
  m.attr("TUMBLE_CAMERA_IDX") = kinevo::studio::kTumbleCameraIndex;
  m.attr("TRACKING_CAMERA_IDX") = kinevo::studio::kTrackingCameraIndex;
}

}  // namespace kinevo::python::studio
