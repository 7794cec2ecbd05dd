#include "platform/process/batch_calls.h"

#include "platform/process/process_fork_handlers.h"
#include "platform/process/stretch_count.h"

namespace kinevo {
namespace {

using BatchCalls = StretchCount<struct BatchCallsTag>;

}  // namespace

void BeginBatchCall() {
  BatchCalls::Begin();
}

void EndBatchCall() {
  BatchCalls::End();
}

bool BatchCallsUnderWay() {
  return BatchCalls::UnderWay() > 0;
}

ForkHandlers BatchCallsForkHandlers() {
  return BatchCalls::Handlers();
}

}  // namespace kinevo
