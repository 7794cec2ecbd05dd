#include "platform/process/batch_calls.h"

#include "platform/process/process_fork_handlers.h"
#include "platform/process/stretch_count.h"

namespace kinevo {
namespace {

using BatchCalls = StretchCount<struct BatchCallsTag>;

// The thread's own calls when the Python code that runs now stepped out of them. Thread-local
// storage of this library, as the count's own: a child made by fork() keeps the forking thread's.
thread_local int left_at = 0;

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

bool InOwnBatchCall() {
  return BatchCalls::Own() > left_at;
}

int LeaveBatchCalls() {
  const int saved = left_at;
  left_at = BatchCalls::Own();
  return saved;
}

void RestoreBatchCalls(int saved) {
  left_at = saved;
}

ForkHandlers BatchCallsForkHandlers() {
  return BatchCalls::Handlers();
}

}  // namespace kinevo
