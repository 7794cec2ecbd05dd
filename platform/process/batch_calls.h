// The engine calls of kinevo._batch under way in the process. The engine does a call's work on its
// batch workers, and a call of little work on the calling thread, and fires the process-wide
// callback slots there with the simulations' data: a Python function that kinevo._callbacks
// installed in a slot while a batch call was under way (a call refuses to start with one
// installed) cannot run there, and its trampoline refuses it.
#pragma once

#include "platform/process/process_api.h"

namespace kinevo {

// The calling thread begins and ends one engine call of a batch. Calls may nest; each counts. A
// child made by fork() counts the forking thread's calls only.
KV_PROCESS_API void BeginBatchCall();
KV_PROCESS_API void EndBatchCall();
// Whether a batch call is under way on some thread of the process.
KV_PROCESS_API bool BatchCallsUnderWay();
// Whether the calling thread is inside a batch call of its own, where the engine may do the call's
// work as a worker would, and not in Python code that a hook runs during it.
KV_PROCESS_API bool InOwnBatchCall();

// Python code that a hook runs steps out of the thread's batch calls with LeaveBatchCalls: the
// engine calls it makes are its own. RestoreBatchCalls(saved) steps back in.
KV_PROCESS_API int LeaveBatchCalls();
KV_PROCESS_API void RestoreBatchCalls(int saved);

// Counts one batch call from its start to its end, also when an exception leaves it.
class BatchCall {
 public:
  BatchCall() { BeginBatchCall(); }
  ~BatchCall() { EndBatchCall(); }
  BatchCall(const BatchCall&) = delete;
  BatchCall& operator=(const BatchCall&) = delete;
};

}  // namespace kinevo
