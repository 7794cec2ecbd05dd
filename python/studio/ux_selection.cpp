// ux: the viewport's selection combos, the view gizmo and set_camera.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <string>

#include <kinevo/python/interpreter_lock.h>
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
using Model = KvWrapper<kvModel_>;
using Data = KvWrapper<kvData_>;
using Camera = KvWrapper<kvvCamera_>;
using VisOption = KvWrapper<kvvOption_>;

// A label or frame kind outside its table would index past the combo's names.
void RequireKind(int value, int count, const char* member) {
  // The upper bound is exclusive. With a count of 5, the value 4 passes, while 5 and -1 are
  // refused; for 5 the message ends in "must lie in 0 to 4, got 5".
  if (value < 0 || value >= count) {
    throw py::value_error(std::string("vis_options.") + member + " must lie in 0 to " +
                          std::to_string(count - 1) + ", got " + std::to_string(value));
  }
}

// The pointer is not const because the combo may store the new choice in the caller's option
// structure. The returned bool is passed through from the panel.
bool LabelSelectionGui(const VisOption* vis_options) {
  kvvOption* opt = RequireCast(vis_options, "the visual options").get();
  // The value comes from a structure that Python code can fill, so it is checked on each call,
  // before the combo uses it to look up a name.
  RequireKind(opt->label, kvNLABEL, "label");
  const DrawingInFrame drawing;
  return WithoutGil([&] { return kinevo::studio::label_selection_gui(opt); });
}

bool FrameSelectionGui(const VisOption* vis_options) {
  kvvOption* opt = RequireCast(vis_options, "the visual options").get();
  // Each combo checks just the member it indexes with, so a bad label does not stop this one.
  RequireKind(opt->frame, kvNFRAME, "frame");
  const DrawingInFrame drawing;
  return WithoutGil([&] { return kinevo::studio::frame_selection_gui(opt); });
}

// The selected index is kept in the caller's UxState rather than returned. The panel gets a
// pointer to that member, and the call's arguments keep the object alive while the lock is
// released.
bool CameraSelectionGui(const Model* model, const Data* data, const Camera* camera,
                        UxState* ux_state) {
  const kvModel* m = RequireCast(model, "the model").get();
  const kvData* d = RequireCast(data, "the data").get();
  kvvCamera* cam = RequireCast(camera, "the camera").get();
  UxState& ux = RequireCast(ux_state, "the UxState");
  // Both pointers must be resolved before this check, and it must pass before the panel reads the
  // two structures together.
  RequireDataFitsModel(m, d);
  const DrawingInFrame drawing;
  return WithoutGil(
      [&] { return kinevo::studio::camera_selection_gui(m, d, cam, &ux.camera_index); });
}

// The array conversion accepts exactly four numbers; a sequence of another length is refused with
// a TypeError before this function runs.
bool ViewGizmoGui(const Model* model, const Data* data, const Camera* camera, UxState* ux_state,
                  const std::array<float, 4>& workspace_rect) {
  const kvModel* m = RequireCast(model, "the model").get();
  const kvData* d = RequireCast(data, "the data").get();
  kvvCamera* cam = RequireCast(camera, "the camera").get();
  UxState& ux = RequireCast(ux_state, "the UxState");
  RequireDataFitsModel(m, d);
  const DrawingInFrame drawing;
  // The rectangle is a local whose address goes to the panel, so it must outlive the unlocked call
  // below.
  kinevo::studio::WorkspaceRect rect{workspace_rect[0], workspace_rect[1], workspace_rect[2],
                                     workspace_rect[3]};
  return WithoutGil([&] {
    // The transition state lives in UxState beside the camera index, so it lasts from one frame to
    // the next. Callers should pass the same UxState each frame; a new one would start without the
    // earlier transition, which Python cannot copy over because it is not exposed as a property.
    return kinevo::studio::view_gizmo_gui(m, d, cam, &ux.camera_index, &ux.gizmo_transition, &rect);
  });
}

// This draws nothing and so needs no frame guard. It takes no UxState either: the resulting index
// is returned, and a caller that tracks the camera in ux_state.camera_index has to store it there.
int32_t SetCamera(const Model* model, const Camera* camera, int32_t request_idx) {
  const kvModel* m = RequireCast(model, "the model").get();
  kvvCamera* cam = RequireCast(camera, "the camera").get();
  return WithoutGil([&] { return kinevo::studio::ApplyCameraIndex(m, cam, request_idx); });
}

}  // namespace

// The camera functions depend on UxState, which RegisterUxTypes must have registered earlier for
// the arguments to convert.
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

// The values are converted once, at registration. Python code should use these names for the
// special cameras rather than repeat the numbers.
void RegisterUxCameraIndices(py::module_& m) {
  m.attr("FREE_CAMERA_IDX") = kinevo::studio::kFreeCameraIndex;
  m.attr("TUMBLE_CAMERA_IDX") = kinevo::studio::kTumbleCameraIndex;
  m.attr("TRACKING_CAMERA_IDX") = kinevo::studio::kTrackingCameraIndex;
}

}  // namespace kinevo::python::studio
