// What the renderer tells Mesa through the environment, which Mesa reads as each context is made.
// The parent's environment changes only where the renderer makes a context (inside its driver
// work): a process that imports the renderer and forks keeps its environment, and so do the
// programs it starts. A child made by fork() may make contexts without its parent having made one,
// yet it cannot change its environment with setenv: glibc changes the environment under a lock of
// its own, which it does not give back in a child, so a child forked while another thread of its
// parent was inside setenv, unsetenv or putenv would wait forever. The child is handed the
// variable instead: a prepare handler makes room for a copy of the environment's list of entries,
// and the child's handler copies the list there, adds the variable and points `environ` at the
// copy (no allocation, no lock). Nothing is handed on where the variable is set already.
#pragma once

#include "platform/process/fork_handlers.h"

namespace kinevo {

// Sets MESA_EXTENSION_OVERRIDE=-GL_EXT_shader_framebuffer_fetch unless the variable is set (to
// anything): Mesa's software rasteriser breaks post-processing when it offers framebuffer fetch.
// Looked up with getenv first, which takes no lock.
void SetDriverEnvironment();

// Its handlers hand the variable to a child made by fork() (above).
ForkHandlers DriverEnvironmentForkHandlers();

}  // namespace kinevo
