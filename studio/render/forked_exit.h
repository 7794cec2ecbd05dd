// How a child made by fork() ends when the process that forked it drew with OpenGL. Mesa joins
// its worker threads (the shader cache's writer among them) in an exit handler. In a child those
// threads are not there, and glibc hands their stacks to the child's new threads, so the join
// waits for whichever thread of the child now has the stack (a batch worker, a JobSystem thread
// of the child's own engine) and exit() never returns. Once an engine has been made, an exit
// handler that runs before Mesa's ends such a child at exit() with the status it was given, after
// flushing the C streams, and skips the handlers registered before it, as multiprocessing's forked
// children do with os._exit(). The process that made the engine exits as usual.
#pragma once

#include "platform/process/fork_handlers.h"

namespace kinevo {

// Called after an engine has been made (Mesa's exit handler is registered by then). Once per
// process tree: children inherit the handler.
void EndForkedChildrenAtExit();

// Mesa writes its on-disk shader cache on threads of its own, one set for each context, which run
// at the lowest priority (nice 19) and which the context's end joins: on a busy machine a child's
// context was seen to wait there for good as it ended. In a child made by fork() the contexts made
// afterwards go without that cache (MESA_SHADER_CACHE_DISABLE, which Mesa reads as each context
// is made), unless the variable is set already.
ForkHandlers ShaderCacheForkHandlers();

}  // namespace kinevo
