// Scanning numbers as sscanf scans them, with the value saturated instead of wrapped.
#include "studio/ux/imgui_settings_scan.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace kinevo::studio {
namespace {

bool IsScanfSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value of `c` as a digit of `base`, or -1.
int DigitValue(char c, int base) {
  int digit = -1;
  if (c >= '0' && c <= '9') digit = c - '0';
  if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
  return digit < base ? digit : -1;
}

// Digits of `base` from `pos`, after the sign `negative`; nothing when there is none.
std::optional<ScannedInteger> ScanDigits(std::string_view line, size_t pos, int base,
                                         bool negative) {
  constexpr uint64_t kLimit = std::numeric_limits<int64_t>::max();
  uint64_t magnitude = 0;
  const size_t start = pos;
  for (; pos < line.size(); ++pos) {
    const int digit = DigitValue(line[pos], base);
    if (digit < 0) break;
    magnitude = magnitude > (kLimit - digit) / base ? kLimit : magnitude * base + digit;
  }
  if (pos == start) return std::nullopt;
  const int64_t value = static_cast<int64_t>(magnitude);
  return ScannedInteger{negative ? -value : value, pos};
}

// White space and a sign; the position after them.
size_t SkipSign(std::string_view line, size_t pos, bool* negative) {
  pos = SkipWhiteSpace(line, pos);
  *negative = pos < line.size() && line[pos] == '-';
  if (pos < line.size() && (line[pos] == '-' || line[pos] == '+')) ++pos;
  return pos;
}

}  // namespace

size_t SkipBlanks(std::string_view line, size_t pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  return pos;
}

size_t SkipWhiteSpace(std::string_view line, size_t pos) {
  while (pos < line.size() && IsScanfSpace(line[pos])) ++pos;
  return pos;
}

std::optional<ScannedInteger> ScanDecimal(std::string_view line, size_t pos) {
  bool negative = false;
  pos = SkipSign(line, pos, &negative);
  return ScanDigits(line, pos, 10, negative);
}

std::optional<ScannedInteger> ScanInteger(std::string_view line, size_t pos) {
  bool negative = false;
  pos = SkipSign(line, pos, &negative);
  if (pos + 2 < line.size() && line[pos] == '0' && (line[pos + 1] == 'x' || line[pos + 1] == 'X') &&
      DigitValue(line[pos + 2], 16) >= 0) {
    return ScanDigits(line, pos + 2, 16, negative);
  }
  if (pos < line.size() && line[pos] == '0') return ScanDigits(line, pos, 8, negative);
  return ScanDigits(line, pos, 10, negative);
}

std::optional<ScannedHex> ScanHex8(std::string_view line, size_t pos) {
  constexpr size_t kMaxDigits = 8;
  pos = SkipWhiteSpace(line, pos);
  uint32_t value = 0;
  size_t end = pos;
  while (end < line.size() && end - pos < kMaxDigits && DigitValue(line[end], 16) >= 0) {
    value = value * 16 + static_cast<uint32_t>(DigitValue(line[end], 16));
    ++end;
  }
  if (end == pos) return std::nullopt;
  return ScannedHex{value, end};
}

std::optional<ScannedFloat> ScanFloat(std::string_view line, size_t pos) {
  if (pos >= line.size()) return std::nullopt;
  // strtof needs a terminated string; the line holds no NUL (Dear ImGui's handlers see C strings).
  const std::string rest(line.substr(pos));
  char* end = nullptr;
  const int saved_errno = errno;
  const float value = std::strtof(rest.c_str(), &end);
  errno = saved_errno;
  if (end == rest.c_str()) return std::nullopt;
  return ScannedFloat{value, pos + static_cast<size_t>(end - rest.c_str())};
}

}  // namespace kinevo::studio
