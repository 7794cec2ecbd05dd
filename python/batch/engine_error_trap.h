// Turns an engine error reported during one engine call on this thread into a Python exception.
//
// While the call runs, OnEngineLog is the thread's log handler. An error record (level 3) is
// formatted into a per-thread buffer and leaves the engine by a private C++ exception, which
// unwinds the engine's frames properly (destructors run, held locks are released) and is caught
// by the innermost trap on this thread. Records of other levels go on to the handler the thread
// had before, else to the process-wide handler, else nowhere.
#pragma once

#include <kinevo/kinevo.h>

#include "platform/process/batch_calls.h"
#include "platform/process/log_traps.h"

namespace kinevo::python {
namespace trap_detail {

// Thrown by OnEngineLog; never leaves TrapEngineErrors.
struct EngineErrorJump {};

// Installs OnEngineLog for the calling thread and restores the thread's previous logging state
// (handler, chain target, innermost trap) when restored or destroyed.
class TrapScope {
 public:
  TrapScope();
  ~TrapScope() { Restore(); }
  TrapScope(const TrapScope&) = delete;
  TrapScope& operator=(const TrapScope&) = delete;
  void Restore();

  // What was in force outside this trap: the outer trap's chain target and the outer trap.
  kvfLogHandler outer_chain() const { return saved_chain_; }
  const TrapScope* outer_trap() const { return saved_jump_point_; }

 private:
  LogTrapState saved_log_traps_;  // the thread's handler and trapped stretch outside this trap
  kvfLogHandler saved_chain_;
  const TrapScope* saved_jump_point_;
  bool saved_forwarding_;
  const TrapScope* saved_forwarded_by_;
  bool restored_ = false;
};

// Raises what the trapped error left: the Python error pending on this thread (for instance one
// left by a Python callback that ran here), else FatalError with the thread's message. Takes the
// interpreter lock itself; may be called with or without it.
[[noreturn]] void RaiseTrappedError();

}  // namespace trap_detail

// The per-thread handler. Installed only while a trap runs on the thread.
void OnEngineLog(const kvLogRecord* record);

// Python code that runs on this thread during a trapped call (a log handler, a callback) may
// itself call an engine function without a trap of its own. An error there still meets
// OnEngineLog, and its jump stops at the nearest binding boundary instead of crossing the
// interpreter's frames; this translator raises there what a trap would: the Python error pending
// on the thread, else a FatalError with the engine's text.
// Registered once, when the module is loaded.
void RegisterStrayJumpTranslator();

// Calls `function(args...)` and returns its result. May be entered with or without the
// interpreter lock; takes it only on the error path. Throws FatalError or
// pybind11::error_already_set.
template <typename Result, typename... Params, typename... Args>
Result TrapEngineErrors(Result (*function)(Params...), Args... args) {
  // The engine's workers may fire the callback slots with the batch's simulations meanwhile.
  const BatchCall counted;
  trap_detail::TrapScope scope;
  try {
    return function(args...);
  } catch (const trap_detail::EngineErrorJump&) {
    scope.Restore();
  }
  trap_detail::RaiseTrappedError();
}

}  // namespace kinevo::python

#include <kinevo/python/interpreter_lock.h>

namespace kinevo::python {

// TrapEngineErrors with the interpreter lock released around the call; the lock is held again
// when the call returns or throws.
template <typename Result, typename... Params, typename... Args>
Result TrapEngineErrorsUnlocked(Result (*function)(Params...), Args... args) {
  return WithoutGil([&] { return TrapEngineErrors(function, args...); });
}

}  // namespace kinevo::python
