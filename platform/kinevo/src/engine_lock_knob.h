// The test knob inside the engine's process-wide locks (kvtest_stopInsideLock): each lock held
// across fork() passes it in the critical section of the call that its fork test makes.
#pragma once

#include "platform/process/lock_knob.h"

namespace kinevo::internal {

enum class EngineLock : int {
  RESOURCE_PROVIDERS = 1,
  WRAPPERS,
  LOG_CONFIG,
  LAST_ERROR,
  BATCH_LOG,
  CAMERA_MOVES,
  RAY_SCRIPT,
  TEST_KNOBS,
};

extern LockKnob engine_lock_knob;

inline void PassLockKnob(EngineLock lock) {
  engine_lock_knob.Pass(static_cast<int>(lock));
}

}  // namespace kinevo::internal
