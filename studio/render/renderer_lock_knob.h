// The renderer's test hooks. Inside its process-wide locks: each lock held across fork() passes the
// knob in the critical section of the call that its fork test makes (named below). A test arms
// the knob, and the next such call stops there, holding the lock, until the test lets it go. And
// inside a render context's making, at the stages named below, likewise.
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

// The stages of a render context's making (OpenGL) where the making knob stops a thread, inside
// the making's stretch of driver work: a test forks there once the fork's wait has run out.
enum class MakingStage : int {
  DISPLAY_OPENED = 1,  // the X display is open; the driver is not loaded yet in a fresh process
  DRIVER_STARTED,      // the driver's limits were read: Mesa is loaded and has begun its threads
  ENGINE_MADE,         // the engine has run its first work; nothing is registered after it yet
  MATERIAL_BUILDING,   // a material of the library is being built (the first sets up statics)
};

// Armed by tests only; passed once per stage by every making.
extern LockKnob making_knob;

inline void PassMakingKnob(MakingStage stage) {
  making_knob.Pass(static_cast<int>(stage));
}

}  // namespace kinevo
