// The fork handlers of libkv_process's parts, which its one list (exit_wait.cpp) registers as the
// library loads.
#pragma once

#include "platform/process/fork_handlers.h"

namespace kinevo {

// The count of the batch calls under way, in the child (batch_calls.cpp).
ForkHandlers BatchCallsForkHandlers();

}  // namespace kinevo
