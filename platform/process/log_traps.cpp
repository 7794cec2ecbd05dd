// Trapped stretches of a thread (see log_traps.h): the handler the thread has outside them.
#include "platform/process/log_traps.h"

namespace {

thread_local kvfLogHandler outside_traps = nullptr;
thread_local bool in_trap = false;
thread_local kvfLogHandler beneath = nullptr;  // where HandOnToBeneath hands records

// Installed over the thread's own handler while code outside every trapped stretch steps out of
// them: hands every record to that handler. The handler sees them as it would, and one that takes
// the errors of work of its own (the engine's capture in a batch's work, which called the code)
// can tell that they are not that work's.
void HandOnToBeneath(const kvLogRecord* record) {
  if (const kvfLogHandler handler = beneath) handler(record);
}

void SaveLogTraps(kinevo::LogTrapState* saved, kvfLogHandler handler) {
  saved->handler = handler;
  saved->outside = outside_traps;
  saved->beneath = beneath;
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
  const kvfLogHandler handler = _kvPRIVATE_setTlsLogHandler(outside_traps);
  SaveLogTraps(saved, handler);
  if (!in_trap) {
    // Outside every trapped stretch the thread's handler is its own already, and stays, seen
    // through HandOnToBeneath.
    if (handler != nullptr && handler != &HandOnToBeneath) beneath = handler;
    _kvPRIVATE_setTlsLogHandler(handler != nullptr ? &HandOnToBeneath : nullptr);
  }
  outside_traps = nullptr;
  in_trap = false;
}

void RestoreLogTraps(const LogTrapState* saved) {
  outside_traps = saved->outside;
  beneath = saved->beneath;
  in_trap = saved->trapped;
  _kvPRIVATE_setTlsLogHandler(saved->handler);
}

}  // namespace kinevo
