/* Work under way without Python's interpreter lock, and the process's wait for it at exit. Every
   extension module of the Python package loads this library: the count and the deadline here are
   the process's only ones, however many modules let go of the lock. Not part of the public
   interface (not in kinevo.h). */
#ifndef KINEVO_KV_EXIT_H_
#define KINEVO_KV_EXIT_H_

#include <kinevo/kv_export.h>

/* What the exit wait hands to the wait for renderer work after its own (see below): the
   nanoseconds left until the deadline, 0 when none are. Returns 1 once the renderer's work has
   ended, 0 when some is still under way at the deadline. */
typedef int (*kvfExitWait)(long long remaining_ns);

KV_EXTERN_C_BEGIN

/* The calling thread starts and ends one stretch of work without the interpreter lock. Stretches
   of one thread may nest; each counts. A child made by fork() counts the forking thread's open
   stretches (it has none of the other threads). */
KV_API void _kvPRIVATE_beginWorkWithoutGil(void);
KV_API void _kvPRIVATE_endWorkWithoutGil(void);
/* The stretches open in the process. */
KV_API int _kvPRIVATE_workWithoutGil(void);

/* 1 for the first call in the process, 0 for every later one: the caller that gets 1 registers
   _kvPRIVATE_waitAtExit with Py_AtExit, so that the wait runs once. */
KV_API int _kvPRIVATE_claimExitWait(void);
/* The exit wait, the interpreter's last act: waits until no stretch is open, then for the
   renderer's work (the function set below), both within one deadline of 10 seconds from its
   start. If work is still under way at the deadline, the process's exit() then ends the process
   at once with its status, after flushing the C streams, without the C library's exit handlers
   registered before this call nor the static destructors: they would free what that work uses,
   or wait beside it (the OpenGL driver's joins its threads). It ends by executing /bin/sh, which
   exits with the status: the kernel ends the other threads first (see exit_wait.cpp). */
KV_API void _kvPRIVATE_waitAtExit(void);
/* Sets the wait for renderer work that _kvPRIVATE_waitAtExit runs second (null: none). */
KV_API void _kvPRIVATE_setExitRendererWait(kvfExitWait wait);
/* The nanoseconds left until the exit's deadline, 0 once it has passed, for a wait that comes
   later in the exit (a handler of the C library's atexit): the deadline starts with the first of
   _kvPRIVATE_waitAtExit and this call. */
KV_API long long _kvPRIVATE_exitTimeLeftNs(void);

KV_EXTERN_C_END

#endif
