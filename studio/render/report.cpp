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

}  // namespace

// The message is formatted here, cut where the engine's record cuts it.
void ReportError(const char* format, ...) {
  char text[kvLOGMESSAGE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  ReportOutsideFrame(&kvu_error, text);
}

void ReportWarning(const char* format, ...) {
  char text[kvLOGMESSAGE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  ReportOutsideFrame(&kvu_warning, text);
}

}  // namespace kinevo
