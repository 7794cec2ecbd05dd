// kinevo._studio.sim: paced stepping of one model (StepControl) and the ring of recorded states
// that the timeline shows (SimHistory).
#include <string>

#include <pybind11/pybind11.h>

#include <kinevo/python/interpreter_lock.h>

#include "python/studio/engine_args.h"
#include "python/studio/submodules.h"
#include "studio/ux/sim_history.h"
#include "studio/ux/step_control.h"

namespace py = pybind11;

namespace kinevo::python {
namespace {

using kinevo::studio::SimHistory;
using kinevo::studio::StepControl;

// Both arguments may be None. Without a model the stepper gets a null model and whatever data was
// given; with one, the data must be present and fit it.
StepControl::Status Advance(StepControl& control, py::handle model, py::handle data) {
  const kvModel* m = ModelFromObject(model, true);
  kvData* d = DataFromObject(data, true);
  // The check goes one way only: a data without a model passes through, and its sizes are not
  // compared with anything.
  if (m != nullptr && d == nullptr) {
    throw py::type_error("data must be a KvData, not None, when a model is given");
  }
  // This has to come after the null check, since it reads both structs, and before the step, which
  // would index the data's arrays by the model's sizes.
  if (m != nullptr) RequireDataFitsModel(m, d);
  // Only plain pointers are used without the lock; the caller's arguments keep the Python objects
  // behind them alive until the call returns.
  return WithoutGil([&] { return control.Advance(m, d); });
}

// Checks the state size before the history is touched, so a refused call leaves the recorded
// states as they were. For example, 0 raises "state_size must be at least 1, got 0". The other two
// limits go to Init unchecked.
void InitHistory(SimHistory& history, int32_t state_size, int32_t max_history, int32_t max_bytes) {
  if (state_size < 1) {
    throw py::value_error("state_size must be at least 1, got " + std::to_string(state_size));
  }
  // The limit itself is still accepted; only a larger size is refused.
  if (state_size > kinevo::studio::kHistoryMaxStateSize) {
    throw py::value_error("state_size " + std::to_string(state_size) +
                          " is too large: a frame must fit in 2147483647 bytes");
  }
  history.Init(state_size, max_history, max_bytes);
}

}  // namespace

// Most methods are bound directly and run with the interpreter lock held; stepping goes through
// the Advance wrapper, which lets it go.
void InitSimSubmodule(py::module_& m) {
  ImportStructs();
  m.doc() = "Kinevo Studio simulation: paced stepping and the history of recorded states.";

  // The enums are registered before StepControl, so that the signatures pybind11 writes into its
  // docstrings show their Python names.
  py::enum_<StepControl::Status>(m, "StepStatus")
      .value("OK", StepControl::Status::OK)
      .value("PAUSED", StepControl::Status::PAUSED)
      .value("AUTO_RESET", StepControl::Status::AUTO_RESET)
      .value("DIVERGED", StepControl::Status::DIVERGED);
  py::enum_<StepControl::PauseState>(m, "PauseState")
      .value("UNPAUSED", StepControl::PauseState::UNPAUSED)
      .value("NORMAL_PAUSED", StepControl::PauseState::NORMAL_PAUSED);

  py::class_<StepControl>(m, "StepControl")
      .def(py::init<>())
      .def("advance", &Advance, py::arg("model"), py::arg("data"),
           "Step physics forward, respecting speed settings and refresh budget.")
      .def("force_sync", &StepControl::ForceSync,
           "Ensures the next Advance() will synchronize time and step once.")
      .def("get_speed", &StepControl::GetSpeed,
           "Returns the desired simulation speed as a percentage of real time.")
      .def("get_speed_measured", &StepControl::GetSpeedMeasured,
           "Returns the measured simulation speed as a percentage of real time, or a negative "
           "value before the first measurement.")
      .def("set_speed", &StepControl::SetSpeed, py::arg("speed"),
           "Sets the desired speed (clamped to [0.1%, 100%]).")
      .def("set_pause_state", &StepControl::SetPauseState, py::arg("state"),
           "Sets the pause state of the simulation.")
      .def("get_pause_state", &StepControl::GetPauseState, "Returns the current pause state.")
      .def("request_single_step", &StepControl::RequestSingleStep,
           "Request a single step if paused.")
      .def("consume_single_step_request", &StepControl::ConsumeSingleStepRequest,
           "Returns whether a single step is pending, clearing the request.")
      .def(
          "get_noise_parameters",
          [](const StepControl& control) {
            // The tuple is a copy in the order set_noise_parameters takes its arguments, scale
            // first, so a caller can unpack it straight back. Changing the tuple's source values
            // means calling the setter.
            return py::make_tuple(static_cast<float>(control.noise_scale),
                                  static_cast<float>(control.noise_rate));
          },
          "Returns the noise parameters.")
      .def("set_noise_parameters", &StepControl::SetNoiseParameters, py::arg("noise_scale"),
           py::arg("noise_rate"), "Sets the noise parameters.");

  // A new object is default-constructed, and its buffer is set up by a separate init call. The
  // default limits are 2048 states and 134217728 bytes (128 MiB), which divide out to 65536 bytes
  // per state.
  py::class_<SimHistory>(m, "SimHistory")
      .def(py::init<>())
      .def("init", &InitHistory, py::arg("state_size"), py::arg("max_history") = 2048,
           py::arg("max_bytes") = 134217728,
           "Clears and initializes the history buffer to hold `state_size` kvtNum states.")
      .def("get_index", &SimHistory::GetIndex,
           "Returns the current history offset (0 is the most recent state).")
      .def("set_index", &SimHistory::SetIndex, py::arg("offset"),
           "Sets the history offset (0 is the most recent state).")
      .def("size", &SimHistory::Size, "Returns the number of recorded states.")
      .def("capacity", &SimHistory::Capacity,
           "Returns the most states the buffer can hold, as set by init().")
      .def("set_size", &SimHistory::SetSize, py::arg("size"),
           "Sets the number of recorded states.");
}

}  // namespace kinevo::python
