// The lock that lets one call at a time touch a batch's simulations, and the refusal of a call
// that would wait for it on a thread whose own call holds it.
//
// A call of a batch runs code that may call the same batch again: the engine's warning hook and
// log handlers (Python code, in the Python package) run inside it, on the calling thread or on a
// worker running one of its tasks while the calling thread waits for that task. Such a call
// would wait for the lock the outer call holds until that call ends, which it never does. It is
// refused with a Failure instead.
#pragma once

#include <mutex>

#include "platform/kinevo/src/batch_errors.h"
#include "platform/kinevo/src/batch_impl.h"

namespace kinevo::batch {

// Marks the current thread as working on a call of `b` for the object's lifetime: the thread of
// the call, and a worker for the length of one of its tasks. Marks nest.
class InsideCall {
 public:
  explicit InsideCall(const kvBatch* b) : batch_(b), outer_(innermost_) { innermost_ = this; }
  ~InsideCall() { innermost_ = outer_; }
  InsideCall(const InsideCall&) = delete;
  InsideCall& operator=(const InsideCall&) = delete;

  // True when the current thread works on a call of `b`.
  static bool Of(const kvBatch* b) {
    for (const InsideCall* mark = innermost_; mark; mark = mark->outer_) {
      if (mark->batch_ == b) return true;
    }
    return false;
  }

 private:
  const kvBatch* batch_;
  const InsideCall* outer_;
  static inline thread_local const InsideCall* innermost_ = nullptr;
};

// The batch lock of one call, taken after the refusal above.
class CallLock {
 public:
  CallLock(kvBatch* b, const char* call) : inside_(Refused(b, call)), lock_(b->mutex) {}

 private:
  static const kvBatch* Refused(const kvBatch* b, const char* call) {
    if (InsideCall::Of(b)) {
      throw Failure{
          Format("%s: called from inside another call of the same batch (a hook or "
                 "handler that call runs); call it once that call has returned",
                 call)};
    }
    return b;
  }

  InsideCall inside_;
  std::lock_guard<std::mutex> lock_;
};

}  // namespace kinevo::batch
