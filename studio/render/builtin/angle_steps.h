// Angle steps of the curved built-in meshes. The sphere, dome, tube and cone divide in double
// precision (the count converted to float first) and round the step to float; the tessellation
// of existing scenes depends on these exact values.
#pragma once

#include <cstdint>

namespace kinevo {

inline float BuiltinAngleStep(double range, int32_t count) {
  return static_cast<float>(range / static_cast<double>(static_cast<float>(count)));
}

inline constexpr double kBuiltinTwoPi = 6.283185307179586;
inline constexpr double kBuiltinPi = 3.141592653589793;
inline constexpr double kBuiltinHalfPi = 1.5707963267948966;

}  // namespace kinevo
