// The joint and control panels: one slider with a reset button per shown slide or hinge joint, on
// its position, and per control of each shown, enabled actuator, with a "Clear All" button.
#pragma once

#include <kinevo/kinevo.h>

#include <string>
#include <vector>

namespace kinevo::studio {

// One slider of a panel: its label, the index of the value it moves (a position coordinate or a
// control), its range and the value its reset button restores.
struct SliderRow {
  std::string label;
  int index = 0;
  double lo = 0;
  double hi = 0;
  double reset = 0;
};

// Bytes of a slider label, the terminator included: longer labels are cut.
inline constexpr int kSliderLabelBytes = 100;

// Half the slider range of an unlimited hinge (radians) and of an unlimited slide.
inline constexpr double kDefaultHingeRange = 3.1416;
inline constexpr double kDefaultSlideRange = 1.0;

// The rows of the joint panel, in joint order: slide and hinge joints whose group (clamped to
// 0..5) is shown in `vopt`. A joint whose position address lies outside the model's coordinates
// gets no row.
std::vector<SliderRow> JointRows(const kvModel* m, const kvvOption* vopt);

// The label of control j of an actuator with `count` controls, control `control` overall:
// "name/input" or "name/j" for a named actuator with several controls (by whether the input has a
// name), else the actuator's name, else "control <control>". Cut to kSliderLabelBytes - 1 bytes.
std::string ControlLabel(const char* name, const char* input_name, int count, int j, int control);

// The rows of the control panel, in actuator and control order: every control of each actuator
// whose group (clamped to 0..5) is shown in `vopt` and not disabled in the model. The controls of
// an actuator share its control range; an empty or reversed range gives (-1, 1). The reset value
// is 0 clipped into the range. Controls outside the model's controls get no row.
std::vector<SliderRow> ControlRows(const kvModel* m, const kvvOption* vopt);

void joints_gui(const kvModel* m, kvData* d, const kvvOption* vopt);
void controls_gui(const kvModel* m, kvData* d, const kvvOption* vopt);

}  // namespace kinevo::studio
