#include "python/render/renderer_errors.h"

#include <kinevo/kv_error.h>

namespace kinevo::python {

namespace {
thread_local RaiseReports* current = nullptr;
}  // namespace

// A trapped stretch of the thread: Python code the call runs (a hook) logs to the thread's own
// handler, and its calls' errors stay theirs.
RaiseReports::RaiseReports()
    : previous_handler_(EnterLogTrap(&RaiseReports::Handler, &saved_log_traps_)),
      previous_(current) {
  current = this;
}

RaiseReports::~RaiseReports() {
  current = previous_;
  RestoreLogTraps(&saved_log_traps_);
}

void RaiseReports::Handler(const kvLogRecord* record) {
  RaiseReports* self = current;
  if (!self) return;
  if (record->level >= kvLOG_ERROR && !self->reported_) {
    self->reported_ = true;
    self->first_error_ = record->message;
  }
  // The handlers the thread had before (outside every report running on it) see every record as
  // they would have.
  RaiseReports* outermost = self;
  while (outermost->previous_handler_ == &RaiseReports::Handler && outermost->previous_) {
    outermost = outermost->previous_;
  }
  kvfLogHandler next = outermost->previous_handler_;
  if (!next || next == &RaiseReports::Handler) next = _kvPRIVATE_getGlobalLogHandler();
  if (next && next != &RaiseReports::Handler) {
    next(record);
    return;
  }
  // No handler anywhere: a record below the error level is printed by the engine as it would have
  // been without the report (an error is raised by Check instead).
  if (record->level >= kvLOG_ERROR) return;
  _kvPRIVATE_setTlsLogHandler(nullptr);
  kvu_message(record->level, record->topic, record->file, record->func, "%s", record->message);
  _kvPRIVATE_setTlsLogHandler(&RaiseReports::Handler);
}

void RaiseReports::Check() {
  if (reported_) {
    reported_ = false;
    throw kinevo::EngineError(first_error_);
  }
}

}  // namespace kinevo::python
