// The renderer's reports: kvu_error and kvu_warning, made with the calling thread out of the
// driver work of the frame it draws while the report's handlers run (driver_fork_gate.h). A
// handler may run Python code that waits for the interpreter lock, which a forking thread holds
// while its fork waits for the frame's driver work. Every report of the renderer's code goes
// through these, since any of them may be made inside a frame. Same text, same handlers, same
// error path as the engine's own calls.
#pragma once

namespace kinevo {

void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kinevo
