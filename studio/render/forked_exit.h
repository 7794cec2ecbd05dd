// How a child made by fork() ends when the process that forked it drew with OpenGL. Mesa joins
// its worker threads (the shader cache's writer among them) in an exit handler. In a child those
// threads are not there, and glibc hands their stacks to the child's new threads, so the join
// waits for whichever thread of the child now has the stack (a batch worker, a JobSystem thread
// of the child's own engine) and exit() never returns. Once an engine has been made, an exit
// handler that runs before Mesa's ends such a child at exit() with the status it was given, after
// flushing stdout and stderr where that needs no wait (platform/process/flush_without_waiting.h),
// and skips the handlers registered before it, as multiprocessing's forked children do with
// os._exit(). The process that made the engine exits as usual.
#pragma once

namespace kinevo {

// Called after an engine has been made (Mesa's exit handler is registered by then). Once per
// process tree: children inherit the handler.
void EndForkedChildrenAtExit();

}  // namespace kinevo
