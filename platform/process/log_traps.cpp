// Trapped stretches of a thread (see log_traps.h): the handler the thread has outside them.
#include "platform/process/log_traps.h"

namespace {

thread_local kvfLogHandler outside_traps = nullptr;
thread_local bool in_trap = false;

void SaveLogTraps(kinevo::LogTrapState* saved, kvfLogHandler handler) {
  saved->handler = handler;
  saved->outside = outside_traps;
  saved->trapped = in_trap;
}

}  // namespace

namespace kinevo {

kvfLogHandler EnterLogTrap(kvfLogHandler trap, LogTrapState* saved) {
  const kvfLogHandler previous = _kvPRIVATE_setTlsLogHandler(trap);
  SaveLogTraps(saved, previous);
  if (!in_trap) {
    outside_traps = previous;
    in_trap = true;
  }
  return previous;
}

void LeaveLogTraps(LogTrapState* saved) {
  // Outside every trapped stretch the thread's handler is its own already, and stays.
  const kvfLogHandler handler = _kvPRIVATE_setTlsLogHandler(outside_traps);
  if (!in_trap) _kvPRIVATE_setTlsLogHandler(handler);
  SaveLogTraps(saved, handler);
  outside_traps = nullptr;
  in_trap = false;
}

void RestoreLogTraps(const LogTrapState* saved) {
  outside_traps = saved->outside;
  in_trap = saved->trapped;
  _kvPRIVATE_setTlsLogHandler(saved->handler);
}

}  // namespace kinevo
