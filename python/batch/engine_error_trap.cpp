#include "python/batch/engine_error_trap.h"

#include <cstdio>
#include <exception>
#include <string>

#include <pybind11/pybind11.h>

#include <kinevo/python/interpreter_lock.h>

#include "python/batch/fatal_error.h"

namespace py = pybind11;

namespace kinevo::python {
namespace trap_detail {
namespace {

constexpr int kErrorLevel = 3;
constexpr int kMessageBytes = 2048;

struct TrapThreadState {
  kvfLogHandler chain = nullptr;          // where records below the error level go
  const TrapScope* jump_point = nullptr;  // the innermost trap running on this thread
  char message[kMessageBytes] = {};       // the last error text of this thread
};

thread_local TrapThreadState trap_state;

// While OnEngineLog hands a record on: the trap whose chain target was used. A handler further
// down the chain may hand the record back to OnEngineLog (the engine's own error capture does,
// when a trap runs inside another trapped call); the record then goes on to the chain target
// outside that trap, so it only ever moves outwards and cannot loop.
thread_local bool forwarding = false;
thread_local const TrapScope* forwarded_by = nullptr;

class Forwarding {
 public:
  explicit Forwarding(const TrapScope* scope)
      : saved_forwarding_(forwarding), saved_scope_(forwarded_by) {
    forwarding = true;
    forwarded_by = scope;
  }
  ~Forwarding() {
    forwarding = saved_forwarding_;
    forwarded_by = saved_scope_;
  }
  Forwarding(const Forwarding&) = delete;
  Forwarding& operator=(const Forwarding&) = delete;

 private:
  bool saved_forwarding_;
  const TrapScope* saved_scope_;
};

void PassOn(const kvLogRecord* record) {
  TrapThreadState& state = trap_state;
  kvfLogHandler target = state.chain;
  const TrapScope* scope = state.jump_point;
  if (forwarding) {
    if (forwarded_by == nullptr) {
      return;  // already past the outermost trap
    }
    target = forwarded_by->outer_chain();
    scope = forwarded_by->outer_trap();
  }
  if (target == nullptr || target == &OnEngineLog) {
    return;  // no handler further out: the record is dropped
  }
  Forwarding guard(scope);
  target(record);
}

}  // namespace

TrapScope::TrapScope() {
  TrapThreadState& state = trap_state;
  const kvfLogHandler previous_handler = EnterLogTrap(&OnEngineLog, &saved_log_traps_);
  saved_chain_ = state.chain;
  saved_jump_point_ = state.jump_point;
  // A trap opened while a record is handed on (by a handler that calls back into a batch)
  // starts its own forwarding afresh.
  saved_forwarding_ = forwarding;
  saved_forwarded_by_ = forwarded_by;
  forwarding = false;
  forwarded_by = nullptr;
  if (previous_handler == &OnEngineLog) {
    // Nested inside another trap on this thread: keep the outer trap's chain target, so records
    // are never handed from OnEngineLog back to itself.
  } else if (previous_handler != nullptr) {
    state.chain = previous_handler;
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
  forwarding = saved_forwarding_;
  forwarded_by = saved_forwarded_by_;
  RestoreLogTraps(&saved_log_traps_);
}

void RaiseTrappedError() {
  PyGILState_STATE gil = EnsureGil();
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
    trap_detail::PassOn(record);
    return;
  }
  if (record->prefix != nullptr) {
    std::snprintf(state.message, sizeof(state.message), "%s: %s", record->prefix, record->message);
  } else {
    std::snprintf(state.message, sizeof(state.message), "%s", record->message);
  }
  throw trap_detail::EngineErrorJump{};
}

void RegisterStrayJumpTranslator() {
  py::register_exception_translator([](std::exception_ptr error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const trap_detail::EngineErrorJump&) {
      // As in a trap: the error of a Python callback that failed on this thread is raised as it
      // is, not hidden behind the engine's report of it.
      if (!PyErr_Occurred()) {
        FatalError(std::string(trap_detail::trap_state.message)).set_error();
      }
    }
  });
}

}  // namespace kinevo::python
