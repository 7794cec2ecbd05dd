// The history timeline: current time and step, a spine with a draggable knob, the latest
// recorded time and step.
#pragma once

#include <kinevo/kinevo.h>

#include <cstdint>
#include <string>

#include "studio/ux/step_control.h"
#include "studio/ux/ux_state.h"

namespace kinevo::studio {

// Seconds as the timeline labels show them: "µs", "ms" or "s" with up to two decimals.
std::string FormatDuration(double seconds);

// The scrub index for a knob centre x on a spine starting at spine_x, spine_w pixels wide, over
// history_size (at least 2) recorded states; the ends snap to the oldest and the newest state.
int32_t ScrubIndexAt(float x, float spine_x, float spine_w, int32_t history_size);

void timeline_scrubber_gui(const kvModel* m, const kvData* d, StepControl* step_control,
                           TimelineState* timeline);

}  // namespace kinevo::studio
