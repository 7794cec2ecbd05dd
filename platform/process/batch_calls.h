// The engine calls of kinevo._batch under way in the process. The engine's batch workers fire the
// process-wide callback slots with their simulations' data, which has no Python object: a Python
// function that kinevo._callbacks installed in a slot while a batch call was under way (a call
// refuses to start with one installed) cannot run there, and its trampoline names that cause
// instead of a failed lookup.
#pragma once

#include "platform/process/process_api.h"

namespace kinevo {

// The calling thread begins and ends one engine call of a batch. Calls may nest; each counts. A
// child made by fork() counts the forking thread's calls only.
KV_PROCESS_API void BeginBatchCall();
KV_PROCESS_API void EndBatchCall();
// Whether a batch call is under way on some thread of the process.
KV_PROCESS_API bool BatchCallsUnderWay();

// Counts one batch call from its start to its end, also when an exception leaves it.
class BatchCall {
 public:
  BatchCall() { BeginBatchCall(); }
  ~BatchCall() { EndBatchCall(); }
  BatchCall(const BatchCall&) = delete;
  BatchCall& operator=(const BatchCall&) = delete;
};

}  // namespace kinevo
