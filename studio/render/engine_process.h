// Which process each Filament engine belongs to. An engine's driver thread and job system run only
// in the process that made it: a child made by fork() afterwards has a copy of the engine without
// them, and everything that waits for them there (a frame, a flush, the engine's shutdown) would
// wait forever. The renderer notes the engines it makes; in a child, one made before the fork is
// never used and never released (the child leaks it), while engines the child makes work as usual.
#pragma once

#include "platform/process/fork_handlers.h"

namespace filament {
class Engine;
}  // namespace filament

namespace kinevo {

// What a use of an engine made before fork() is refused with.
inline constexpr const char* kInheritedEngineError =
    "The render context was made in another process (before fork()); make a new Context in this "
    "process.";

// Notes an engine this process has just made; forgets it as the engine is shut down. Both inside
// the stretch of driver work that makes or ends the engine (driver_fork_gate.h).
void NoteEngineMade(const filament::Engine* engine);
void ForgetEngineMade(const filament::Engine* engine);

// True when `engine` was made before a fork() that made this process: its threads are not here.
// False for null and for engines never noted.
bool EngineInherited(const filament::Engine* engine);

// The engines this process made that have not been shut down: each has its driver thread and job
// threads here.
int EnginesAliveHere();

// Holds the table of engines across fork(): a thread noting an engine meanwhile cannot leave the
// child's copy locked.
ForkHandlers EngineTableForkHandlers();

}  // namespace kinevo
