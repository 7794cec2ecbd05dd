// printf-style formatting into a std::string, for the short refusal texts of uploads.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace kinevo::studio {

// At most 159 characters: the texts carry a few numbers, never outside input.
__attribute__((format(printf, 1, 2))) inline std::string PrintfText(const char* format, ...) {
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

}  // namespace kinevo::studio
