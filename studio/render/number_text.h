// The text that names a number in a report, as a user writes it in a model file: the shortest
// digits that read back as the same number (so two different numbers never read alike), placed
// positionally while the decimal exponent is from -4 to 15 and in scientific notation past either
// end, with no ".0" after a whole number: 100000 reads "100000", 2048.5 "2048.5", 0.0001 "0.0001",
// 1e16 "1e+16" and 1e-05 "1e-05". A float is named by the digits of the float, a double by those
// of the double. A NaN reads "nan" whatever its sign bit and payload; the infinities read "inf"
// and "-inf".
#pragma once

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace kinevo {

namespace number_text_internal {

// Places the digits of to_chars' shortest scientific text ("-1.2345e+06": a sign, one digit, maybe
// a point and more digits, then the exponent with its sign and at least two digits).
inline std::string PlacedDigits(std::string_view scientific) {
  const size_t e = scientific.find('e');
  const std::string_view exponent_text = scientific.substr(e + 1);
  int exponent = 0;
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+'),
                  exponent_text.data() + exponent_text.size(), exponent);
  if (exponent < -4 || exponent >= 16) return std::string(scientific);

  const bool negative = scientific.front() == '-';
  std::string digits;
  for (const char c : scientific.substr(negative, e - negative)) {
    if (c != '.') digits += c;
  }
  std::string text = negative ? "-" : "";
  if (exponent < 0) {
    text += "0.";
    text.append(static_cast<size_t>(-exponent - 1), '0');
    text += digits;
  } else {
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      text += digits;
      text.append(whole - digits.size(), '0');
    } else {
      text.append(digits, 0, whole);
      text += '.';
      text.append(digits, whole);
    }
  }
  return text;
}

}  // namespace number_text_internal

template <typename Number>
std::string NumberText(Number value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[32];  // the longest, "-2.2250738585072014e-308", has 24 characters
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof(text), value, std::chars_format::scientific);
  return number_text_internal::PlacedDigits(std::string_view(text, written.ptr - text));
}

}  // namespace kinevo
