// ux: the simulation panels (step control, Simulation panel, timeline scrubber, noise) and
// set_speed_index.
#include <pybind11/pybind11.h>

#include <functional>

#include <kinevo/python/interpreter_lock.h>

#include "python/studio/engine_args.h"
#include "python/studio/ux_checks.h"
#include "python/studio/ux_registration.h"
#include "studio/ux/simulation_panels.h"
#include "studio/ux/step_control.h"
#include "studio/ux/timeline_scrubber.h"
#include "studio/ux/ux_state.h"

namespace py = pybind11;

namespace kinevo::python::studio {
namespace {

using kinevo::studio::StepControl;
using kinevo::studio::UxState;

// The two parameters treat None differently: a null step_control gets as far as RequireObject,
// while the binding itself refuses None for ux_state, which is why that one can be a reference.
void StepControlGui(StepControl* step_control, UxState& ux) {
  StepControl& sc = RequireObject(step_control, "step_control", "StepControl");
  const DrawingInFrame drawing;
  WithoutGil([&] { kinevo::studio::step_control_gui(&sc, &ux.speed_index); });
}

// The callables stay alive through the call's arguments; the wrappers take no reference of
// their own and do not outlive the call. A raised Python error passes out unchanged.
std::function<void()> Borrow(const py::function& f) {
  // Capturing the raw pointer rather than the py::function means that copying the std::function
  // does not touch the reference count.
  PyObject* raw = f.ptr();
  return [raw] {
    PyObject* result = PyObject_CallNoArgs(raw);
    // A null result means that a Python error is pending; the exception takes it over, so it must
    // be thrown before any other Python call. All of this needs the interpreter lock.
    if (result == nullptr) throw py::error_already_set();
    Py_DECREF(result);  // the callbacks return nothing of use
  };
}

// The panel's inputs are collected in one argument structure. Its pointers lead into the caller's
// UxState and StepControl, so edits land there directly and nothing is copied back afterwards.
void SimulationGui(py::handle model, py::handle data, StepControl* step_control, UxState& ux,
                   const py::function& reset, const py::function& reload, const py::function& align,
                   const py::function& save_keyframe) {
  kinevo::studio::SimulationGuiArgs args;
  args.model = ModelFromObject(model, false);
  args.data = DataFromObject(data, false);
  // Both fields must be filled before this check, and it comes before the frame guard, so a
  // mismatch is reported without any drawing.
  RequireDataFitsModel(args.model, args.data);
  args.step_control = &RequireObject(step_control, "step_control", "StepControl");
  const DrawingInFrame drawing;
  args.timeline = &ux.timeline;
  args.speed_index = &ux.speed_index;
  args.key_idx = &ux.key_idx;
  args.nthread = &ux.nthread;
  args.update_threadpool = &ux.update_threadpool;
  // The four wrappers hold borrowed pointers, valid because args is a local that ends with this
  // call, while the caller's arguments still hold the functions.
  args.reset = Borrow(reset);
  args.reload = Borrow(reload);
  args.align = Borrow(align);
  args.save_keyframe = Borrow(save_keyframe);
  // This panel is called with the interpreter lock held, unlike the others here, because its
  // buttons run the Python callbacks. Wrapping it in WithoutGil would make those callbacks use the
  // interpreter without the lock.
  kinevo::studio::simulation_gui(args);
}

// The scrubber works on the timeline part of UxState alone. It runs no callbacks, so the lock can
// be released while it draws.
void TimelineScrubberGui(py::handle model, py::handle data, StepControl* step_control,
                         UxState& ux) {
  const kvModel* m = ModelFromObject(model, false);
  const kvData* d = DataFromObject(data, false);
  RequireDataFitsModel(m, d);
  StepControl& sc = RequireObject(step_control, "step_control", "StepControl");
  const DrawingInFrame drawing;
  WithoutGil([&] { kinevo::studio::timeline_scrubber_gui(m, d, &sc, &ux.timeline); });
}

int32_t SetSpeedIndex(StepControl* step_control, int32_t speed_index, int32_t request_idx) {
  // The index is changed in a local copy, so no UxState is updated; the caller has to store the
  // returned value in ux_state.speed_index.
  int32_t index = speed_index;
  return WithoutGil([&] {
    kinevo::studio::set_speed_index(step_control, &index, request_idx);
    return index;
  });
}

void NoiseGui(StepControl* step_control) {
  StepControl& sc = RequireObject(step_control, "step_control", "StepControl");
  const DrawingInFrame drawing;
  WithoutGil([&] { kinevo::studio::noise_gui(&sc); });
}

}  // namespace

// none(true) lets None through as a null pointer for RequireObject to deal with, while none(false)
// makes the binding refuse it with a TypeError.
void RegisterUxStepControl(py::module_& m) {
  m.def("step_control_gui", &StepControlGui, py::arg("step_control").none(true),
        py::arg("ux_state").none(false),
        "Render the simulation stepping control GUI. Modifies ux_state.speed_index.");
}

// The four callbacks have no defaults and must be callable: None in place of one is refused with a
// TypeError before SimulationGui runs. A caller without an action for a button has to pass a
// function that does nothing.
void RegisterUxSimulation(py::module_& m) {
  m.def("simulation_gui", &SimulationGui, py::arg("model"), py::arg("data"),
        py::arg("step_control").none(true), py::arg("ux_state").none(false), py::arg("reset"),
        py::arg("reload"), py::arg("align"), py::arg("save_keyframe"),
        "Render the full Simulation panel: reset/reload/align, run/pause, speed, the history "
        "scrubber, keyframes and thread count. The four callbacks are invoked for the "
        "corresponding buttons.");
  m.def("timeline_scrubber_gui", &TimelineScrubberGui, py::arg("model"), py::arg("data"),
        py::arg("step_control").none(true), py::arg("ux_state").none(false),
        "Render the timeline scrubber widget (spine + draggable knob).");
}

void RegisterUxSpeedIndex(py::module_& m) {
  m.def("set_speed_index", &SetSpeedIndex, py::arg("step_control").none(true),
        py::arg("speed_index"), py::arg("request_idx"),
        "Set the simulation speed index. Returns new_speed_index.");
}

void RegisterUxNoise(py::module_& m) {
  m.def("noise_gui", &NoiseGui, py::arg("step_control").none(true), "Render the noise UI.");
}

}  // namespace kinevo::python::studio
