/*
 * Defines the process's two knobs, initialized at compile time, before any constructor runs.
 */
#include "studio/render/renderer_lock_knob.h"

namespace kinevo {

constinit LockKnob renderer_lock_knob;
constinit LockKnob making_knob;

}  // namespace kinevo
