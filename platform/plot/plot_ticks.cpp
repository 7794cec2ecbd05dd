// Axis transforms and default ticks of the plotting layer.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/plot/plot_internal.h"

namespace {

// Longest run of default ticks made, whatever the range: a guard against ranges whose step
// underflows against their values.
constexpr int kMaxDefaultTicks = 1000;

// Whether `format` takes exactly one double: one conversion of e, f, g or a (either case) with
// flags, width and precision written out (no '*'), besides any number of "%%".
bool IsDoubleFormat(const char* format) {
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (!*p || !std::strchr("eEfFgGaA", *p)) return false;
    ++conversions;
  }
  return conversions == 1;
}

std::vector<ImPlotTick> LinearTicks(double min, double max, int max_ticks, const char* format) {
  std::vector<ImPlotTick> ticks;
  const double range = max - min;
  if (!(range > 0) || !std::isfinite(range)) return ticks;
  const double raw = range / std::max(1, max_ticks);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  const double step = (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * magnitude;
  if (!(step > 0) || !std::isfinite(step)) return ticks;
  const double first = std::ceil(min / step) * step;
  for (int k = 0; k < kMaxDefaultTicks; ++k) {
    double value = first + k * step;
    if (value > max + step * 1e-9) break;
    if (std::fabs(value) < step * 1e-10) value = 0;
    ticks.push_back({value, ImPlot::FormatTick(format, value)});
  }
  return ticks;
}

}  // namespace

namespace ImPlot {

std::string FormatTick(const char* format, double value) {
  char text[64];
  if (!format || !IsDoubleFormat(format)) format = "%g";
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

double TransformForward(const ImPlotAxis& axis, double value) {
  if (!axis.IsLog()) return value;
  return std::log10(value > 0 ? value : DBL_MIN);
}

double TransformInverse(const ImPlotAxis& axis, double value) {
  return axis.IsLog() ? std::pow(10.0, value) : value;
}

std::vector<ImPlotTick> DefaultTicks(double min, double max, bool log, int max_ticks,
                                     const char* format) {
  if (max_ticks < 1) max_ticks = 1;
  if (!log) return LinearTicks(min, max, max_ticks, format);
  std::vector<ImPlotTick> ticks;
  if (!(min > 0) || !(max > min)) return ticks;
  const double first = std::ceil(std::log10(min) - 1e-9);
  const double last = std::floor(std::log10(max) + 1e-9);
  if (!std::isfinite(first) || !std::isfinite(last) || last < first) {
    return LinearTicks(min, max, max_ticks, format);  // a range within one decade
  }
  const double decades = last - first + 1;
  const int every = static_cast<int>(std::ceil(decades / max_ticks));
  for (double e = first; e <= last && ticks.size() < kMaxDefaultTicks; e += every) {
    const double value = std::pow(10.0, e);
    ticks.push_back({value, ImPlot::FormatTick(format, value)});
  }
  return ticks;
}

}  // namespace ImPlot
