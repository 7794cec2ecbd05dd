// The fork handlers of the engine library's parts, which fork_handlers.cpp registers in order as
// the library loads.
#pragma once

#include "platform/process/fork_generation.h"
#include "platform/process/fork_handlers.h"

namespace kinevo::internal {

// The resource providers' lock, held across fork() (resource.cpp).
ForkHandlers ResourceProvidersForkHandlers();
// The count of work without the interpreter lock, in the child (exit_wait.cpp).
ForkHandlers WorkWithoutGilForkHandlers();

}  // namespace kinevo::internal
