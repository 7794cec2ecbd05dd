// The fork handlers of the engine library's parts, which fork_handlers.cpp registers in order as
// the library loads.
#pragma once

#include "platform/process/fork_generation.h"
#include "platform/process/fork_handlers.h"

namespace kinevo::internal {

// The resource providers' lock, held across fork() (resource.cpp).
ForkHandlers ResourceProvidersForkHandlers();

// Locks held across fork(): each is held for short stretches that wait for and call out to
// nothing, and none is taken while another is held.
ForkHandlers WrapperRegistryForkHandlers();   // memory.cpp
ForkHandlers LogConfigForkHandlers();         // log.cpp
ForkHandlers LastErrorForkHandlers();         // log.cpp
ForkHandlers BatchCallLogForkHandlers();      // batch_log.cpp
ForkHandlers AbandonedThreadsForkHandlers();  // batch_workers.cpp
ForkHandlers CameraMoveLogForkHandlers();     // vis_camera.cpp
ForkHandlers RayScriptForkHandlers();         // ray_script.cpp
// The test knobs' lock, held across fork(); in the child, no thread is blocked by a knob
// (test_knobs.cpp).
ForkHandlers TestKnobsForkHandlers();

}  // namespace kinevo::internal
