// The ux functions that keep a SimHistory alongside the timeline of a UxState.
#include <string>

#include <pybind11/pybind11.h>

#include <kinevo/python/interpreter_lock.h>

#include "python/studio/engine_args.h"
#include "python/studio/ux_registration.h"
#include "studio/ux/sim_history.h"
#include "studio/ux/ux_state.h"

namespace py = pybind11;

namespace kinevo::python::studio {
namespace {

using kinevo::studio::SimHistory;
using kinevo::studio::UxState;

// Shared by ResetHistory and RecordHistory for a false result. The size in the message is computed
// again from the model, with kHistoryStateSig.
[[noreturn]] void RefuseStateSize(const kvModel* m) {
  throw py::value_error("the model's state of " +
                        std::to_string(kv_stateSize(m, kinevo::studio::kHistoryStateSig)) +
                        " numbers is too large for a history");
}

// The model and data come as plain handles, so pybind11 accepts any object for them and the
// conversion happens in the body, while the lock is held.
void ResetHistory(SimHistory* history, UxState& ux, py::handle model, py::handle data) {
  SimHistory& h = RequireObject(history, "history", "SimHistory");
  const kvModel* m = ModelFromObject(model, false);
  kvData* d = DataFromObject(data, false);
  RequireDataFitsModel(m, d);
  // The history and the timeline go into the same native call, so that the two change together.
  // The result is carried out in ok, and the error is raised once the lock is held again.
  bool ok = WithoutGil([&] { return kinevo::studio::ResetHistory(h, ux.timeline, m, d); });
  if (!ok) RefuseStateSize(m);
}

void RecordHistory(SimHistory* history, UxState& ux, py::handle model, py::handle data) {
  SimHistory& h = RequireObject(history, "history", "SimHistory");
  const kvModel* m = ModelFromObject(model, false);
  kvData* d = DataFromObject(data, false);
  RequireDataFitsModel(m, d);
  bool ok = WithoutGil([&] { return kinevo::studio::RecordHistory(h, ux.timeline, m, d); });
  if (!ok) RefuseStateSize(m);
}

// Takes no UxState: the timeline is left alone, and the index by itself chooses the frame.
void LoadHistoryFrame(SimHistory* history, py::handle model, py::handle data, int32_t index) {
  SimHistory& h = RequireObject(history, "history", "SimHistory");
  const kvModel* m = ModelFromObject(model, false);
  kvData* d = DataFromObject(data, false);
  RequireDataFitsModel(m, d);
  kinevo::studio::LoadStatus status =
      WithoutGil([&] { return kinevo::studio::LoadHistoryFrame(h, m, d, index); });
  // Any other status returns None to Python without an error. If the history was recorded with
  // states of 13 numbers and the model now has 15, the message names both. Reading frames.front()
  // relies on the history holding at least one frame when this status comes back.
  if (status == kinevo::studio::LoadStatus::SIZE_MISMATCH) {
    throw py::value_error("the history holds states of " + std::to_string(h.frames.front().size()) +
                          " numbers but the model's state has " +
                          std::to_string(kv_stateSize(m, kinevo::studio::kHistoryStateSig)) +
                          "; call reset_history after changing the model");
  }
}

}  // namespace

void RegisterUxHistory(py::module_& m) {
  // None is let through for the history so that RequireObject can refuse it by name, whereas
  // none(false) makes pybind11 itself reject None for ux_state, which is bound to a reference.
  m.def("reset_history", &ResetHistory, py::arg("history").none(true),
        py::arg("ux_state").none(false), py::arg("model"), py::arg("data"),
        "(Re)initialize the history buffer for the model, reset the timeline and record the "
        "current state as the first frame. Call on model load and after a reset.");
  m.def("record_history", &RecordHistory, py::arg("history").none(true),
        py::arg("ux_state").none(false), py::arg("model"), py::arg("data"),
        "Append the current state to the history buffer and move the head of the timeline to it. "
        "Call whenever the simulation has advanced.");
  m.def("load_history_frame", &LoadHistoryFrame, py::arg("history").none(true), py::arg("model"),
        py::arg("data"), py::arg("index"),
        "Load the history frame at `index` (0 is the most recent state) into `data`. A no-op if "
        "the frame is empty.");
}

}  // namespace kinevo::python::studio
