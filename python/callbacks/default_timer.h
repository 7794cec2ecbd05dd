// The module's own clock for kvcb_time: seconds on the steady clock since its first call.
#pragma once

#include <kinevo/kinevo.h>

namespace kinevo::python {

// Takes no lock and touches no Python object, so the engine may call it on any thread.
kvtNum DefaultTimer();

}  // namespace kinevo::python
