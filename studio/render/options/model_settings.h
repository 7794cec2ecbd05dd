// Reads a model's custom render settings: custom numeric elements (kv_name2id type 21) and text
// elements (type 22) named by their full key, e.g. "filament.fog.density".
//
// Every getter gives nothing when the element is absent. A numeric element that holds no value
// counts as absent, so a lone first value is never read past the element's end. Elements whose
// address or size lies outside the model's arrays are treated as absent too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <kinevo/kinevo.h>

namespace kinevo {

class ModelSettings {
 public:
  explicit ModelSettings(const kvModel* model) : model_(model) {}

  // All values of a numeric element; empty when absent.
  std::span<const double> Numeric(const char* key) const;
  // The text of a text element up to its terminating NUL; nothing when absent.
  std::optional<std::string_view> Text(const char* key) const;

  // The first value rounded to single precision (beyond the float range it becomes infinite).
  std::optional<float> Float(const char* key) const;
  // True when the first value is not 0; a NaN counts as true.
  std::optional<bool> Bool(const char* key) const;
  // The first value truncated toward zero, when that lies in lo..hi. Any other value, NaN
  // included, is refused with the warning "Invalid value for <key>: <value>".
  std::optional<int32_t> Integer(const char* key, int32_t lo, int32_t hi) const;
  // Exactly three (four) values in single precision. Any other size reports
  // "Invalid numeric size." through kvu_error and gives nothing.
  std::optional<std::array<float, 3>> Vec3(const char* key) const;
  std::optional<std::array<float, 4>> Vec4(const char* key) const;

 private:
  template <size_t N>
  std::optional<std::array<float, N>> Vector(const char* key) const;

  const kvModel* model_;
};

// Rounds a double to single precision; out-of-range values become infinite, as IEEE rounding
// gives, without relying on an undefined cast.
float ToSinglePrecision(double value);

}  // namespace kinevo
