#pragma once
// Random noise on the controls: a discrete Ornstein-Uhlenbeck process that pulls each control
// towards the middle of its range.

#include <kinevo/kinevo.h>

namespace kinevo::studio {

// The factor by which a control keeps its value over one step: exp(-timestep / noise_rate),
// always within [0, 1]. A rate of 0 or below (or NaN) gives white noise (0), whatever the time
// step; with a positive rate, a time step of 0 or below gives 1.
double NoiseRetention(double timestep, double noise_rate);

// Adds one step of noise of size `noise_scale` to every control of `d`. Each actuator's controls
// (ctrladr .. ctrladr + ctrlnum - 1) share its limited flag and range; controls no actuator owns
// are left alone.
void ApplyControlNoise(const kvModel* m, kvData* d, double noise_scale, double noise_rate);

}  // namespace kinevo::studio
