// Trapped stretches of a thread (see kv_log.h): the handler the thread has outside them.
#include <kinevo/kinevo.h>

namespace {

thread_local kvfLogHandler outside_traps = nullptr;
thread_local bool in_trap = false;

void SaveLogTraps(kvLogTrapState* saved, kvfLogHandler handler) {
  saved->handler = handler;
  saved->outside = outside_traps;
  saved->trapped = in_trap ? 1 : 0;
}

}  // namespace

extern "C" {

KV_API kvfLogHandler _kvPRIVATE_enterLogTrap(kvfLogHandler trap, kvLogTrapState* saved) {
  const kvfLogHandler previous = _kvPRIVATE_setTlsLogHandler(trap);
  SaveLogTraps(saved, previous);
  if (!in_trap) {
    outside_traps = previous;
    in_trap = true;
  }
  return previous;
}

KV_API void _kvPRIVATE_leaveLogTraps(kvLogTrapState* saved) {
  // Outside every trapped stretch the thread's handler is its own already, and stays.
  const kvfLogHandler handler = _kvPRIVATE_setTlsLogHandler(outside_traps);
  if (!in_trap) _kvPRIVATE_setTlsLogHandler(handler);
  SaveLogTraps(saved, handler);
  outside_traps = nullptr;
  in_trap = false;
}

KV_API void _kvPRIVATE_restoreLogTraps(const kvLogTrapState* saved) {
  outside_traps = saved->outside;
  in_trap = saved->trapped != 0;
  _kvPRIVATE_setTlsLogHandler(saved->handler);
}

}  // extern "C"
