#include "engine_error_trap.h"

#include <cstdio>
#include <string>

#include <pybind11/pybind11.h>

#include "fatal_error.h"

namespace py = pybind11;

namespace kinevo::python {
namespace trap_detail {
namespace {

constexpr int kErrorLevel = 3;
constexpr int kMessageBytes = 2048;

struct TrapThreadState {
  kvfLogHandler chain = nullptr;           // where records below the error level go
  const TrapScope* jump_point = nullptr;   // the innermost trap running on this thread
  char message[kMessageBytes] = {};        // the last error text of this thread
};

thread_local TrapThreadState trap_state;

}  // namespace

TrapScope::TrapScope() {
  TrapThreadState& state = trap_state;
  previous_handler_ = _kvPRIVATE_setTlsLogHandler(&OnEngineLog);
  saved_chain_ = state.chain;
  saved_jump_point_ = state.jump_point;
  if (previous_handler_ == &OnEngineLog) {
    // Nested inside another trap on this thread: keep the outer trap's chain target, so records
    // are never handed from OnEngineLog back to itself.
  } else if (previous_handler_ != nullptr) {
    state.chain = previous_handler_;
  } else {
    state.chain = _kvPRIVATE_getGlobalLogHandler();
  }
  state.jump_point = this;
}

void TrapScope::Restore() {
  if (restored_) return;
  restored_ = true;
  TrapThreadState& state = trap_state;
  state.jump_point = saved_jump_point_;
  state.chain = saved_chain_;
  _kvPRIVATE_setTlsLogHandler(previous_handler_);
}

void RaiseTrappedError() {
  PyGILState_STATE gil = PyGILState_Ensure();
  if (PyErr_Occurred()) {
    py::error_already_set pending;  // fetches and holds the error
    PyGILState_Release(gil);
    throw pending;
  }
  PyGILState_Release(gil);
  throw FatalError(std::string(trap_state.message));
}

}  // namespace trap_detail

void OnEngineLog(const kvLogRecord* record) {
  trap_detail::TrapThreadState& state = trap_detail::trap_state;
  if (record->level != trap_detail::kErrorLevel || state.jump_point == nullptr) {
    if (state.chain != nullptr && state.chain != &OnEngineLog) {
      state.chain(record);
    }
    return;
  }
  if (record->prefix != nullptr) {
    std::snprintf(state.message, sizeof(state.message), "%s: %s", record->prefix, record->message);
  } else {
    std::snprintf(state.message, sizeof(state.message), "%s", record->message);
  }
  throw trap_detail::EngineErrorJump{};
}

}  // namespace kinevo::python
