#include "studio/render/report.h"

#include <cstdarg>
#include <cstdio>

#include <kinevo/kv_log.h>

#include "studio/render/driver_fork_gate.h"

namespace kinevo {

namespace {

using EngineReport = void (*)(const char* format, ...);

// Hands `text` to `report` outside the frame's driver work. No object with a destructor is alive
// across the report, which may leave by an exception or a jump (a trap's handler); an exception
// steps back into the frame on its way.
void ReportOutsideFrame(EngineReport report, const char* text) {
  StepOutOfFrameForReport();
  try {
    report("%s", text);
  } catch (...) {
    StepBackIntoFrameAfterReport();
    throw;
  }
  StepBackIntoFrameAfterReport();
}

// The message, cut where the engine's record cuts it.
struct ReportText {
  char text[kvLOGMESSAGE];
};

__attribute__((format(printf, 1, 0))) ReportText Format(const char* format, va_list args) {
  ReportText out;
  std::vsnprintf(out.text, sizeof(out.text), format, args);
  return out;
}

}  // namespace

void ReportError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const ReportText report = Format(format, args);
  va_end(args);
  ReportOutsideFrame(&kvu_error, report.text);
}

void ReportWarning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const ReportText report = Format(format, args);
  va_end(args);
  ReportOutsideFrame(&kvu_warning, report.text);
}

}  // namespace kinevo
