#include "python/render/renderer_errors.h"

#include <kinevo/kv_error.h>

namespace kinevo::python {

namespace {
thread_local RaiseReports* current = nullptr;
}  // namespace

RaiseReports::RaiseReports()
    : previous_handler_(_kvPRIVATE_setTlsLogHandler(&RaiseReports::Handler)), previous_(current) {
  current = this;
}

RaiseReports::~RaiseReports() {
  current = previous_;
  _kvPRIVATE_setTlsLogHandler(previous_handler_);
}

void RaiseReports::Handler(const kvLogRecord* record) {
  RaiseReports* self = current;
  if (!self) return;
  if (record->level >= kvLOG_ERROR && !self->reported_) {
    self->reported_ = true;
    self->first_error_ = record->message;
  }
  // The handlers the thread had before see every record as they would have.
  kvfLogHandler next = self->previous_handler_;
  if (!next) next = _kvPRIVATE_getGlobalLogHandler();
  if (next && next != &RaiseReports::Handler) next(record);
}

void RaiseReports::Check() {
  if (reported_) {
    reported_ = false;
    throw kinevo::EngineError(first_error_);
  }
}

}  // namespace kinevo::python
