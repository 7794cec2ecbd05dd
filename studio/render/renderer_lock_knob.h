// The renderer's test hook inside its process-wide locks: each lock held across fork() passes the
// knob in the critical section of the call that its fork test makes (named below). A test arms
// the knob, and the next such call stops there, holding the lock, until the test lets it go.
#pragma once

#include "platform/process/lock_knob.h"

namespace kinevo {

enum class RendererLock : int {
  ENGINE_CHURN = 1,  // LiveTextures
  X_ERRORS,          // ForgetXErrors
  ENGINE_TABLE,      // ForgetEngineMade
  CLEAR_OPTIONS,     // compat::GetClearOptions
};

// Armed by tests only.
extern LockKnob renderer_lock_knob;

inline void PassLockKnob(RendererLock lock) {
  renderer_lock_knob.Pass(static_cast<int>(lock));
}

}  // namespace kinevo
