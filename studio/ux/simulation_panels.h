// The Studio's simulation panels: the compact step control, the full Simulation panel and the
// control-noise sliders, with the speed table they share and the keyframe text of the state.
#pragma once

#include <imgui.h>
#include <kinevo/kinevo.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "studio/ux/step_control.h"
#include "studio/ux/ux_state.h"

namespace kinevo::studio {

// Percentages of real time, fastest first, six characters each; shown as they stand.
extern const std::array<const char*, kSpeedCount> kSpeedLabels;

// Moves speed_index to request (clamped to [0, 30]) and sets the controller's speed from the
// label. A null controller or an unchanged index changes nothing.
void set_speed_index(StepControl* step_control, int32_t* speed_index, int32_t request);

// "—" for a negative index, the keyframe's name when it has one, else "Key <index>".
std::string KeyframeLabel(const kvModel* m, int index);

// The current state as a key element of the model format; every number is written in its
// shortest form that reads back to the same double.
std::string MakeKeyframeText(const kvModel* m, const kvData* d);

// One segment of a segmented toggle; true on the frame the left button goes down over it.
bool SegmentButton(const char* label, bool active, const ImVec4& color, ImDrawFlags corners,
                   const ImVec2& size, float dim);

// Whether the step control shows the measured speed: a gap above 8 % of the desired speed while
// it was shown at the previous call, above 12 % otherwise.
bool MeasuredSpeedShown(float measured, float desired, bool shown_before);

void step_control_gui(StepControl* step_control, int32_t* speed_index);

struct SimulationGuiArgs {
  const kvModel* model = nullptr;
  kvData* data = nullptr;
  StepControl* step_control = nullptr;
  TimelineState* timeline = nullptr;
  int32_t* speed_index = nullptr;
  int32_t* key_idx = nullptr;
  int32_t* nthread = nullptr;
  bool* update_threadpool = nullptr;
  std::function<void()> reset;
  std::function<void()> reload;
  std::function<void()> align;
  std::function<void()> save_keyframe;
};

// Throws std::bad_function_call before drawing anything when a callback is empty. An exception
// from a callback leaves the panel with every scope it opened closed again.
void simulation_gui(const SimulationGuiArgs& args);

void noise_gui(StepControl* step_control);

}  // namespace kinevo::studio
