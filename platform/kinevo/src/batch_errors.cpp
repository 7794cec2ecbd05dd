// Engine errors inside batch work (see batch_errors.h).
#include "platform/kinevo/src/batch_errors.h"

#include <cstring>

#include "platform/kinevo/src/internal.h"

namespace kinevo::batch {
namespace {

thread_local kvfLogHandler t_chain = nullptr;  // where records below level 3 go

void OnRecord(const kvLogRecord* record) {
  // Handed on by a handler installed over the capture (batch_errors.h): not the work's.
  const bool handed_on = kinevo::internal::ThreadLogHandler() != &OnRecord;
  if (record->level >= kvLOG_ERROR && !handed_on) throw Failure{record->message};
  kvfLogHandler next = t_chain ? t_chain : _kvPRIVATE_getGlobalLogHandler();
  if (next) {
    next(record);
    return;
  }
  // An error goes on through the engine's error path, which prints what it must.
  if (record->level >= kvLOG_ERROR) return;
  // No handler anywhere: let the engine print it as it would have without us.
  kvfLogHandler self = _kvPRIVATE_setTlsLogHandler(nullptr);
  kvu_message(record->level, record->topic, record->file, record->func, "%s", record->message);
  _kvPRIVATE_setTlsLogHandler(self);
}

}  // namespace

CaptureErrors::CaptureErrors()
    : previous_(_kvPRIVATE_setTlsLogHandler(OnRecord)), previous_chain_(t_chain) {
  // Nested on one thread: the outer capture already chains to the right place.
  if (previous_ != OnRecord) t_chain = previous_;
}

CaptureErrors::~CaptureErrors() {
  t_chain = previous_chain_;
  _kvPRIVATE_setTlsLogHandler(previous_);
}

void CopyMessage(char* dst, size_t size, const std::string& message) {
  if (!dst || size == 0) return;
  size_t n = message.size() < size - 1 ? message.size() : size - 1;
  std::memcpy(dst, message.data(), n);
  dst[n] = 0;
}

}  // namespace kinevo::batch
