// The interpreter's before-fork hook that waits for the fork gate's stretches with the interpreter
// lock let go (platform/process/fork_gate.h, WaitForStretchesBeforeFork).
#pragma once

namespace kinevo::python {

// Registers the hook with os.register_at_fork in the calling interpreter, and tells the fork gate
// how to learn whether a thread holds the interpreter lock. Needs the lock; raises
// (pybind11::error_already_set) when the registration fails.
void RegisterForkWaitHook();

}  // namespace kinevo::python
