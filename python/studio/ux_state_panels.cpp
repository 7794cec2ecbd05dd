// ux: the physics panel and the State and Watch panels.
#include <pybind11/pybind11.h>

#include <kinevo/python/interpreter_lock.h>
#include <kinevo/python/kv_wrapper.h>

#include "python/studio/engine_args.h"
#include "python/studio/ux_checks.h"
#include "python/studio/ux_registration.h"
#include "studio/ux/physics_panel.h"
#include "studio/ux/state_panels.h"
#include "studio/ux/ux_state.h"

namespace py = pybind11;

namespace kinevo::python::studio {
namespace {

using kinevo::studio::UxState;
using Model = KvWrapper<kvModel_>;
using Data = KvWrapper<kvData_>;

// The panel receives the model through a pointer that is not const, so its edits can go straight
// into the caller's model. No data is involved, hence no fit check.
void PhysicsGui(const Model* model, const KvSpec* spec, float min_width) {
  kvModel* m = RequireCast(model, "the model").get();
  // The spec is optional: None, the default, arrives as a null pointer and is passed on as one,
  // whereas the model has to go through RequireCast.
  kvSpec* s = spec != nullptr ? spec->get() : nullptr;
  const DrawingInFrame drawing;
  WithoutGil([&] { kinevo::studio::physics_gui(m, s, min_width); });
}

// The state values and their signature are both edited in place in the caller's UxState, so they
// stay together and persist to the next frame.
void StateGui(const Model* model, const Data* data, UxState* ux_state, float min_width) {
  const kvModel* m = RequireCast(model, "the model").get();
  kvData* d = RequireCast(data, "the data").get();
  UxState& ux = RequireCast(ux_state, "the UxState");
  // The check must come before drawing, because the panel reads the data with the model's layout.
  RequireDataFitsModel(m, d);
  const DrawingInFrame drawing;
  WithoutGil([&] { kinevo::studio::state_gui(m, d, &ux.state, &ux.state_sig, min_width); });
}

void WatchGui(const Model* model, const Data* data, UxState* ux_state) {
  const kvModel* m = RequireCast(model, "the model").get();
  kvData* d = RequireCast(data, "the data").get();
  UxState& ux = RequireCast(ux_state, "the UxState");
  RequireDataFitsModel(m, d);
  const DrawingInFrame drawing;
  WithoutGil([&] {
    // The name buffer goes with its size so that the panel can edit the text in place within that
    // limit. The typed name and the index are both kept in UxState between frames.
    kinevo::studio::watch_gui(m, d, ux.watch_field_name, kinevo::studio::kWatchFieldNameSize,
                              &ux.watch_field_index);
  });
}

}  // namespace

// Leaving out spec gives PhysicsGui a null pointer, so physics_gui(model) alone is a complete
// call.
void RegisterUxPhysics(py::module_& m) {
  m.def("physics_gui", &PhysicsGui, py::arg("model"), py::arg("spec") = py::none(),
        py::arg("min_width") = 150.0f, "Render the physics settings UI.");
}

void RegisterUxStatePanels(py::module_& m) {
  m.def("state_gui", &StateGui, py::arg("model"), py::arg("data"), py::arg("ux_state"),
        py::arg("min_width") = 150.0f,
        "Render the state UI. Modifies ux_state.state and ux_state.state_sig.");
  m.def("watch_gui", &WatchGui, py::arg("model"), py::arg("data"), py::arg("ux_state"),
        "Render the watch UI. Modifies ux_state.watch_field_name and "
        "ux_state.watch_field_index.");
}

}  // namespace kinevo::python::studio
