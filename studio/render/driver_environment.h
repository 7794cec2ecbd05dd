// What the renderer tells Mesa through the environment, which Mesa reads as each context is made.
// glibc changes the environment under a lock of its own, which it does not give back in a child
// made by fork(): a child forked while another thread of its parent was inside setenv, unsetenv or
// putenv waits forever at its first change of the environment. So the renderer changes it only in
// its parent's stretches: when a context is made (inside its driver work) and before each fork,
// and only while the variable is unset, looked up first with getenv (which takes no lock). A child
// therefore finds it set and never changes the environment.
#pragma once

#include "platform/process/fork_handlers.h"

namespace kinevo {

// Sets MESA_EXTENSION_OVERRIDE=-GL_EXT_shader_framebuffer_fetch unless the variable is set (to
// anything): Mesa's software rasteriser breaks post-processing when it offers framebuffer fetch.
void SetDriverEnvironment();

// Its prepare handler sets the driver's environment in the parent, before the fork.
ForkHandlers DriverEnvironmentForkHandlers();

}  // namespace kinevo
