// Numbers of a settings line read the way Dear ImGui's section handlers read them with sscanf
// ("%d", "%i", "%08X", "%f"), but without sscanf's undefined result for a number that does not
// fit: each scanner says where the number ends and gives its value saturated, so that a caller
// tells a number out of its range from a missing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kinevo::studio {

struct ScannedInteger {
  int64_t value;  // saturated at the 64-bit limits
  size_t end;     // just past the last digit
};

struct ScannedHex {
  uint32_t value;
  size_t end;
};

struct ScannedFloat {
  float value;  // infinite when the text overflows a float
  size_t end;
};

// "%d" at `pos` of `line`: white space, an optional sign, decimal digits. Nothing when no digit
// follows (sscanf's match fails there).
std::optional<ScannedInteger> ScanDecimal(std::string_view line, size_t pos);
// "%i": as "%d", in base 16 after "0x" or "0X" and a hex digit, in base 8 after a leading 0.
std::optional<ScannedInteger> ScanInteger(std::string_view line, size_t pos);
// "%08X": white space, then one to eight hex digits.
std::optional<ScannedHex> ScanHex8(std::string_view line, size_t pos);
// "%f": what strtof reads at `pos` (white space first).
std::optional<ScannedFloat> ScanFloat(std::string_view line, size_t pos);

// Space and tab, what Dear ImGui's table handler skips between the fields of a column.
size_t SkipBlanks(std::string_view line, size_t pos);
// What a blank in a sscanf format skips: any white space.
size_t SkipWhiteSpace(std::string_view line, size_t pos);

}  // namespace kinevo::studio
