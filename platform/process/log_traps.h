// Trapped stretches of a thread: code that takes the errors of the engine calls it makes (the
// batch module's trap, the renderer's report catcher) installs its handler with EnterLogTrap.
// Python code that such a call runs steps out of them with LeaveLogTraps and so logs to the
// handler the thread has outside them, not into the trap. Each puts the state back with
// RestoreLogTraps(saved). The state is per thread, one copy in the process (libkv_process): a trap
// of one module and the Python code that another module runs inside it see the same.
#pragma once

#include <kinevo/kv_log.h>

#include "platform/process/process_api.h"

namespace kinevo {

struct LogTrapState {
  kvfLogHandler handler;  // the thread's handler
  kvfLogHandler outside;  // its handler outside its trapped stretches
  kvfLogHandler beneath;  // the handler that code stepped out of them hands records to
  bool trapped;           // whether a trapped stretch runs on the thread
};

// Installs `trap` as the thread's handler and returns the one it replaces. The first stretch of a
// thread keeps that one as the handler outside.
KV_PROCESS_API kvfLogHandler EnterLogTrap(kvfLogHandler trap, LogTrapState* saved);
// Installs the handler the thread has outside its trapped stretches and ends them until restored.
// When none runs, the thread's handler stays, behind one that hands it every record: a handler
// that takes the errors of work that called this code (the engine's capture in a batch's work)
// then sees that the records are not that work's.
KV_PROCESS_API void LeaveLogTraps(LogTrapState* saved);
KV_PROCESS_API void RestoreLogTraps(const LogTrapState* saved);

}  // namespace kinevo
