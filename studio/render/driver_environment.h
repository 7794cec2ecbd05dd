// What the renderer tells Mesa through the environment, which Mesa reads as each context is made.
// The environment changes only where the renderer makes a context (inside its driver work): a
// process that imports the renderer and forks keeps its environment, and so do the programs it
// and its children start. A child made by fork() may make contexts without its parent having made
// one, yet it cannot change its environment with setenv: glibc changes the environment under a
// lock of its own, which it does not give back in a child, so a child forked while another thread
// of its parent was inside setenv, unsetenv or putenv would wait forever. Such a child is handed
// the variable instead: a prepare handler makes room for a copy of the environment's list of
// entries, the child's handler copies the list there and adds the variable (no allocation, no
// lock), and the child's first context points `environ` at the copy, if the child's environment
// is still the one it was forked with. Nothing is handed on where the variable is set already.
#pragma once

#include "platform/process/fork_handlers.h"

namespace kinevo {

// Sets MESA_EXTENSION_OVERRIDE=-GL_EXT_shader_framebuffer_fetch unless the variable is set (to
// anything): Mesa's software rasteriser breaks post-processing when it offers framebuffer fetch.
// Looked up with getenv first, which takes no lock. In a child made by fork() whose environment is
// as the fork left it, the copy its fork handler made is put in place (above).
void SetDriverEnvironment();

// Its handlers prepare the copy for a child made by fork() (above).
ForkHandlers DriverEnvironmentForkHandlers();

}  // namespace kinevo
