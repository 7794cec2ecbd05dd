// The renderer's part in the end of the process. exit() runs the C library's exit handlers and the
// static destructors, which take the OpenGL driver down (Mesa's handler ends its threads, libGLX's
// destructor unloads the driver, and with it the code that the X displays' GLX hooks point to)
// and the renderer's static objects. An engine whose driver thread or job threads still run then
// crashes among them: one being shut down by a daemon thread that the exiting interpreter unwinds,
// one drawing, or one merely alive, whose threads wake. The process's exit wait ends the
// renderer's part first, and the libraries are taken down only when no engine is left.
#pragma once

#include <chrono>

namespace kinevo {

// Called once by the process's exit wait on the exiting thread, after the calls under way and
// before exit() runs the exit handlers:
//  - in a process forked from one that used the driver, has the forked-child exit handler run
//    first (forked_exit.h);
//  - closes driver work: from now on another thread that begins some (a context made, drawn,
//    waited for or ended; the unwind of a thread that ends one) stops there for good, and ends
//    with the process;
//  - waits until the driver work under way and the frames handed to driver threads have run, or
//    until `deadline`.
// True when the libraries may be taken down: that work has ended and no engine of this process is
// alive. False when the process must end without its exit handlers and static destructors.
bool EndDriverWorkForExit(std::chrono::steady_clock::time_point deadline);

}  // namespace kinevo
