// The Physics panel: an editor of the engine's simulation options, either the model's own or
// those of a KvSpec, which are then copied into the model.
#pragma once

#include <kinevo/kinevo.h>

namespace kinevo::studio {

// Disable flags that viscous posing sets: passive springs and gravity.
constexpr int kViscousPosingFlags = kvDSBL_SPRING | kvDSBL_GRAVITY;
// Viscosity that viscous posing adds.
constexpr double kViscousPosingViscosity = 10.0;

// Limits of one integer option field.
struct IntOptionLimits {
  int minimum;
  int maximum;
};

constexpr IntOptionLimits kIterationLimits{0, 1000};
constexpr IntOptionLimits kLineSearchIterationLimits{0, 100};
constexpr IntOptionLimits kNoslipIterationLimits{0, 1000};
constexpr IntOptionLimits kCcdIterationLimits{0, 1000};
constexpr IntOptionLimits kSdfIterationLimits{1, 20};
constexpr IntOptionLimits kSdfInitPointLimits{1, 100};

int ClampIntOption(int value, const IntOptionLimits& limits);

// Whether viscous posing is on: both of its flags set and the viscosity at least the amount it
// adds.
bool ViscousPosing(const kvOption& opt);
// Turning on sets both flags and adds the viscosity; turning off clears both and takes the
// viscosity away again, not below 0.
void SetViscousPosing(kvOption& opt, bool on);

// Draws the panel. Edits `spec`'s options when it is given, and then copies them into the model's
// on every call; else edits the model's options.
void physics_gui(kvModel* m, kvSpec* spec, float min_width = 150.0f);

}  // namespace kinevo::studio
