// Engine errors inside batch work. While a CaptureErrors lives on a thread, an error record
// (level 3) emitted on that thread is thrown as a Failure instead of going to the thread's
// handlers; lower levels pass on to the handler the thread had before (else the global one,
// else the engine's default output). Batch workers record a Failure as their simulation's
// error; on the calling thread the batch reports it with kvu_error only after every C++ object
// of the call is gone, so a handler that leaves by a long jump skips no destructor.
//
// The capture takes the errors reported to it as the thread's handler. Code that the work calls
// (the Python code of a warning hook) may install a handler of its own over it that hands records
// on to the handler it replaced: those records are not the work's, and the capture hands them on,
// errors too, as the thread would without it.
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
