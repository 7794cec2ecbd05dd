// Engine errors inside batch work. While a CaptureErrors lives on a thread, an error record
// (level 3) emitted on that thread is thrown as a Failure instead of going to the thread's
// handlers; lower levels pass on to the handler the thread had before (else the global one,
// else the engine's default output). Batch workers record a Failure as their simulation's
// error; on the calling thread the batch reports it with kvu_error only after every C++ object
// of the call is gone, so a handler that leaves by a long jump skips no destructor.
#pragma once

#include <kinevo/kinevo.h>

#include <string>

namespace kinevo::batch {

struct Failure {
  std::string message;
};

class CaptureErrors {
 public:
  CaptureErrors();
  ~CaptureErrors();
  CaptureErrors(const CaptureErrors&) = delete;
  CaptureErrors& operator=(const CaptureErrors&) = delete;

 private:
  kvfLogHandler previous_;
  kvfLogHandler previous_chain_;
};

// Bounded copy of a message into a caller's buffer (always terminated).
void CopyMessage(char* dst, size_t size, const std::string& message);

}  // namespace kinevo::batch
