#include "platform/process/batch_calls.h"

#include <atomic>

#include "platform/process/process_fork_handlers.h"

namespace {

std::atomic<int> batch_calls{0};
thread_local int own_batch_calls = 0;  // the calling thread's calls

// The forking thread makes its thread-local count before the fork (malloc), so that the child's
// handler below allocates nothing.
void MakeOwnBatchCallsBeforeFork() {
  static_cast<void>(*static_cast<volatile int*>(&own_batch_calls));
}

// A child has only the forking thread: the calls of the other threads are not under way there.
void ResetBatchCallsInChild() {
  batch_calls.store(own_batch_calls);
}

}  // namespace

namespace kinevo {

void BeginBatchCall() {
  ++own_batch_calls;
  batch_calls.fetch_add(1);
}

void EndBatchCall() {
  --own_batch_calls;
  batch_calls.fetch_sub(1);
}

bool BatchCallsUnderWay() {
  return batch_calls.load() > 0;
}

ForkHandlers BatchCallsForkHandlers() {
  return {&MakeOwnBatchCallsBeforeFork, nullptr, &ResetBatchCallsInChild};
}

}  // namespace kinevo
