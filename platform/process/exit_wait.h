// Work under way without Python's interpreter lock, the threads that the interpreter ends as it
// shuts down, and the process's wait for that work at exit. Every extension module of the Python
// package loads this library (libkv_process, beside them in the package folder): the count and the
// deadline here are the process's only ones, however many modules let go of the lock.
#pragma once

#include "platform/process/process_api.h"

namespace kinevo {

// What the exit wait hands to the wait for renderer work after its own (see below): the
// nanoseconds left until the deadline, 0 when none are. Returns 1 once the renderer's work has
// ended, 0 when some is still under way at the deadline.
using ExitRendererWait = int (*)(long long remaining_ns);

// The calling thread starts and ends one stretch of work without the interpreter lock. Stretches
// of one thread may nest; each counts. A child made by fork() counts the forking thread's open
// stretches (it has none of the other threads).
KV_PROCESS_API void BeginWorkWithoutGil();
KV_PROCESS_API void EndWorkWithoutGil();
// The stretches open in the process.
KV_PROCESS_API int OpenWorkWithoutGil();

// The calling thread has been ended by the interpreter (a daemon thread at its shutdown): it has
// lost the lock for good. Noted by whichever module's code meets the ending; read by any.
KV_PROCESS_API void NoteThreadEndedByInterpreter();
KV_PROCESS_API bool ThreadEndedByInterpreter();

// True for the first call in the process, false for every later one: the caller that gets true
// registers WaitAtExit with Py_AtExit, so that the wait runs once.
KV_PROCESS_API bool ClaimExitWait();
// The exit wait, the interpreter's last act: waits until no stretch is open, then for the
// renderer's work (the function set below), both within one deadline of 10 seconds from its
// start. If work is still under way at the deadline, the process's exit() then ends the process
// at once with its status, after flushing stdout and stderr where that needs no wait, without the C
// library's exit handlers registered before this call nor the static destructors: they would free
// what that work uses, or wait beside it (the OpenGL driver's joins its threads). It ends by
// executing /bin/sh, which exits with the status: the kernel ends the other threads first (see
// exit_wait.cpp).
KV_PROCESS_API void WaitAtExit();
// Sets the wait for renderer work that WaitAtExit runs second (null: none).
KV_PROCESS_API void SetExitRendererWait(ExitRendererWait wait);
// The nanoseconds left until the exit's deadline, 0 once it has passed, for a wait that comes
// later in the exit (a handler of the C library's atexit): the deadline starts with the first of
// WaitAtExit and this call.
KV_PROCESS_API long long ExitTimeLeftNs();

}  // namespace kinevo
