/*
 * Looks up a model's custom numeric and text entries by name and converts them to the types the
 * render options use. Numeric and Text find an entry and check that it lies inside the model's
 * data; the other getters build on Numeric. An empty result means absent or unusable, which lets
 * the caller keep its own value.
 */
#include "studio/render/options/model_settings.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "studio/render/number_text.h"

namespace kinevo {

// Overflow is settled by comparison before the cast: 1e39 becomes infinity, and any NaN becomes
// the one quiet NaN.
float ToSinglePrecision(double value) {
  // Half-way between FLT_MAX and 2^128: from here on, rounding to nearest gives infinity.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// The span points into the model's own array, so it must not outlive the model.
std::span<const double> ModelSettings::Numeric(const char* key) const {
  if (!model_) return {};
  const int id = kv_name2id(model_, kvOBJ_NUMERIC, key);
  if (id < 0 || id >= model_->nnumeric) return {};
  // Held in 64 bits so that adr + size cannot overflow in the check below.
  const int64_t adr = model_->numeric_adr[id];
  const int64_t size = model_->numeric_size[id];
  if (adr < 0 || size <= 0 || adr + size > model_->nnumericdata) return {};
  return {model_->numeric_data + adr, static_cast<size_t>(size)};
}

std::optional<std::string_view> ModelSettings::Text(const char* key) const {
  if (!model_) return std::nullopt;
  const int id = kv_name2id(model_, kvOBJ_TEXT, key);
  if (id < 0 || id >= model_->ntext) return std::nullopt;
  const int64_t adr = model_->text_adr[id];
  const int64_t size = model_->text_size[id];
  if (adr < 0 || size < 0 || adr + size > model_->ntextdata) return std::nullopt;
  const char* text = model_->text_data + adr;
  // Stops at the first NUL but never reads past the stored size, so a missing terminator does no
  // harm.
  return std::string_view(text, strnlen(text, static_cast<size_t>(size)));
}

std::optional<float> ModelSettings::Float(const char* key) const {
  const std::span<const double> values = Numeric(key);
  if (values.empty()) return std::nullopt;
  return ToSinglePrecision(values[0]);
}

std::optional<bool> ModelSettings::Bool(const char* key) const {
  const std::span<const double> values = Numeric(key);
  if (values.empty()) return std::nullopt;
  return values[0] != 0.0;  // NaN compares unequal, so it counts as true
}

std::optional<int32_t> ModelSettings::Integer(const char* key, int32_t lo, int32_t hi) const {
  const std::span<const double> values = Numeric(key);
  if (values.empty()) return std::nullopt;
  // Truncated before the range test: with lo = 0, -0.5 becomes 0 and passes, while -1 is refused.
  const double truncated = std::trunc(values[0]);
  // Written so that NaN fails the test: casting it, or anything out of range, is undefined.
  if (!(truncated >= lo && truncated <= hi)) {
    kvu_warning("Invalid value for %s: %s", key, NumberText(values[0]).c_str());
    return std::nullopt;
  }
  return static_cast<int32_t>(truncated);
}

template <size_t N>
std::optional<std::array<float, N>> ModelSettings::Vector(const char* key) const {
  const std::span<const double> values = Numeric(key);
  if (values.empty()) return std::nullopt;
  // Only a present entry of the wrong length is reported; an absent one has already returned
  // silently.
  if (values.size() != N) {
    kvu_error("Invalid numeric size.");
    return std::nullopt;
  }
  std::array<float, N> result;
  for (size_t i = 0; i < N; ++i) result[i] = ToSinglePrecision(values[i]);
  return result;
}

std::optional<std::array<float, 3>> ModelSettings::Vec3(const char* key) const {
  return Vector<3>(key);
}

std::optional<std::array<float, 4>> ModelSettings::Vec4(const char* key) const {
  return Vector<4>(key);
}

}  // namespace kinevo
