// The test knob inside the engine's process-wide locks, and its test interface (kvtest.h).
#include "platform/kinevo/src/engine_lock_knob.h"

#include <kinevo/kvtest.h>

#include <chrono>
#include <cstring>

namespace kinevo::internal {

// Lets a test hold a thread inside one of the engine's process-wide locks. The test arms this one
// knob with a lock's name, the code in the critical section passes it through PassLockKnob, and
// the test waits for the stop and then lets go. constinit gives the knob its value before any
// dynamic initialiser runs.
constinit LockKnob engine_lock_knob;

}  // namespace kinevo::internal

namespace {

using kinevo::internal::EngineLock;

// The locks by the names the tests give them.
struct NamedLock {
  const char* name;
  EngineLock lock;
};
constexpr NamedLock kNamedLocks[] = {
    {"resource_providers", EngineLock::RESOURCE_PROVIDERS},
    {"wrappers", EngineLock::WRAPPERS},
    {"log_config", EngineLock::LOG_CONFIG},
    {"last_error", EngineLock::LAST_ERROR},
    {"batch_log", EngineLock::BATCH_LOG},
    {"camera_moves", EngineLock::CAMERA_MOVES},
    {"ray_script", EngineLock::RAY_SCRIPT},
    {"test_knobs", EngineLock::TEST_KNOBS},
};

}  // namespace

extern "C" {

// Returns 1 once the knob is armed, and 0 for a null or unknown name, which leaves the knob as it
// was.
KV_API int kvtest_stopInsideLock(const char* name) {
  if (!name) return 0;
  for (const NamedLock& named : kNamedLocks) {
    if (std::strcmp(named.name, name) == 0) {
      kinevo::internal::engine_lock_knob.Arm(static_cast<int>(named.lock));
      return 1;
    }
  }
  return 0;
}

// The timeout is in seconds.
KV_API int kvtest_waitStoppedInsideLock(double timeout) {
  return kinevo::internal::engine_lock_knob.WaitStopped(std::chrono::duration<double>(timeout)) ? 1
                                                                                                : 0;
}

KV_API void kvtest_letGoOfLock(void) {
  kinevo::internal::engine_lock_knob.LetGo();
}

}  // extern "C"
