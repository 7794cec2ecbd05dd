#include "studio/ux/control_noise.h"

#include <cmath>

namespace kinevo::studio {

double NoiseRetention(double timestep, double noise_rate) {
  // A non-positive rate would give exp(+x) > 1 or 0/0, and sqrt(1 - rate^2) would then turn every
  // control into NaN; such a rate means "no memory", like a rate of 0 with a positive step.
  if (!(noise_rate > 0)) return 0.0;
  const double rate = std::exp(-timestep / noise_rate);
  // A zero, negative or NaN step keeps the controls as they are.
  if (!(rate <= 1.0)) return 1.0;
  return rate;
}

void ApplyControlNoise(const kvModel* m, kvData* d, double noise_scale, double noise_rate) {
  const double rate = NoiseRetention(m->opt.timestep, noise_rate);
  const double scale = noise_scale * std::sqrt(1.0 - rate * rate);
  for (int i = 0; i < m->nactuator; ++i) {
    const int first = m->actuator_ctrladr[i];
    const int count = m->actuator_ctrlnum[i];
    if (first < 0 || count < 1 || first > m->nu - count) continue;
    const bool limited = m->actuator_ctrllimited[i] == 1;
    const double lo = m->actuator_ctrlrange[2 * i];
    const double hi = m->actuator_ctrlrange[2 * i + 1];
    const double mid = limited ? 0.5 * (lo + hi) : 0.0;
    const double half = limited ? 0.5 * (hi - lo) : 1.0;
    for (int c = first; c < first + count; ++c) {
      double ctrl = d->ctrl[c] * rate + mid * (1.0 - rate);
      ctrl += half * scale * kvu_standardNormal(nullptr);
      if (limited) ctrl = kvu_clip(ctrl, lo, hi);
      d->ctrl[c] = ctrl;
    }
  }
}

}  // namespace kinevo::studio
