// Renderer reports as Python exceptions. The renderer reports errors through the engine's
// kvu_error: in the engine's throwing mode (the mode once the engine's Python package is loaded)
// that throws kinevo::EngineError at once; in its returning mode the renderer goes on with a
// fallback. A RaiseReports on the calling thread notes the first error reported meanwhile and
// throws it as kinevo::EngineError from Check, so that no call reports success after a report
// (a render that read no pixels, say).
#pragma once

#include <string>

#include <kinevo/kinevo.h>

#include "platform/process/log_traps.h"

namespace kinevo::python {

class RaiseReports {
 public:
  RaiseReports();
  ~RaiseReports();
  RaiseReports(const RaiseReports&) = delete;
  RaiseReports& operator=(const RaiseReports&) = delete;

  // Throws kinevo::EngineError with the first error reported since construction, if any.
  void Check();

 private:
  static void Handler(const kvLogRecord* record);

  LogTrapState saved_log_traps_;  // initialised first: the next member's initialiser fills it
  kvfLogHandler previous_handler_;
  RaiseReports* previous_;
  std::string first_error_;
  bool reported_ = false;
};

// Runs `call` under a RaiseReports and returns its result.
template <typename Call>
decltype(auto) Reporting(Call&& call) {
  RaiseReports reports;
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    reports.Check();
  } else {
    decltype(auto) result = call();
    reports.Check();
    return result;
  }
}

}  // namespace kinevo::python
