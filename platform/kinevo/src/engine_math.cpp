// Engine-side helpers: random samples and byte counts (the vector maths lives in vis_math.cpp).
#include <kinevo/kv_math.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

extern "C" {

KV_API kvtNum kvu_standardNormal(kvtNum* num2) {
  thread_local std::mt19937_64 engine(12345);
  // Box-Muller on the generator's raw bits, so the sequence is the same on every platform.
  auto uniform = [] {
    return (static_cast<kvtNum>(engine() >> 11) + 0.5) * (1.0 / 9007199254740992.0);
  };
  kvtNum u1 = uniform(), u2 = uniform();
  kvtNum r = std::sqrt(-2 * std::log(u1));
  if (num2) *num2 = r * std::sin(2 * kvPI * u2);
  return r * std::cos(2 * kvPI * u2);
}

KV_API const char* kvu_writeNumBytes(size_t nbytes) {
  thread_local char text[32];
  const char* suffix[] = {"", "K", "M", "G", "T", "P", "E"};
  int i = 0;
  double value = static_cast<double>(nbytes);
  while (value >= 1024 && i < 6) {
    value /= 1024;
    ++i;
  }
  if (i == 0)
    std::snprintf(text, sizeof(text), "%zu", nbytes);
  else
    std::snprintf(text, sizeof(text), "%.3g%s", value, suffix[i]);
  return text;
}

}  // extern "C"
