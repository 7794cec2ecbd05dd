// The text that names a number in a report: the shortest that reads back as the same number
// (std::to_chars without a precision), so 1234567 reads "1234567", 0.1 "0.1" and 1e12 "1e+12",
// and two different numbers never read alike. A NaN reads "nan" whatever its sign bit and
// payload; the infinities read "inf" and "-inf".
#pragma once

#include <charconv>
#include <cmath>
#include <string>

namespace kinevo {

template <typename Number>
std::string NumberText(Number value) {
  if (std::isnan(value)) return "nan";
  char text[32];  // the longest, "-2.2250738585072014e-308", has 24 characters
  const std::to_chars_result written = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, written.ptr);
}

}  // namespace kinevo
