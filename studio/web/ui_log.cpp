/*
 * Formats each log line in a stack buffer and hands it to its stream in a single write. LogLine
 * takes the time, puts LogPrefix's text in front, appends the caller's message after it and cuts
 * the whole at kLogLineLimit before adding the newline.
 */
#include "studio/web/ui_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kinevo::studio {
namespace {

const char* BaseName(const char* path) {
  if (!path) return "";
  const char* base = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

char LevelLetter(LogLevel level) {
  switch (level) {
    case LogLevel::INFO:
      return 'I';
    case LogLevel::WARNING:
      return 'W';
    case LogLevel::ERROR:
      return 'E';
  }
  // Reached only by a value outside the enumerators, which is then marked as an error.
  return 'E';
}

}  // namespace

std::string LogPrefix(LogLevel level, const char* file, int line, const timespec& when) {
  tm local{};
  const time_t seconds = when.tv_sec;
  localtime_r(&seconds, &local);
  char buffer[kLogLineLimit + 1];
  const int n = std::snprintf(buffer, sizeof(buffer), "%c%02d%02d %02d:%02d:%02d.%06d %s:%d] ",
                              LevelLetter(level), local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec, static_cast<int>(when.tv_nsec / 1000),
                              BaseName(file), line);
  if (n < 0) return std::string();
  // snprintf returns the length it wanted, not what it stored, so a long file name must be clamped
  // to the buffer.
  return std::string(buffer, static_cast<size_t>(n) < sizeof(buffer) ? n : sizeof(buffer) - 1);
}

void LogLine(LogLevel level, const char* file, int line, const char* format, ...) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char buffer[kLogLineLimit + 2];  // the line, its newline and the terminator
  size_t length = 0;
  try {
    const std::string prefix = LogPrefix(level, file, line, now);
    length = prefix.size() < kLogLineLimit ? prefix.size() : kLogLineLimit;
    std::memcpy(buffer, prefix.data(), length);
  } catch (...) {
    // Building the prefix string can throw when memory runs out; the message is then written
    // without a prefix.
    length = 0;
  }
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer + length, kLogLineLimit + 1 - length, format, args);
  va_end(args);
  // Here too n is the uncut length: after a 45-byte prefix, a 2000-byte message adds only 978
  // bytes. The newline then overwrites the terminator.
  if (n > 0) length += static_cast<size_t>(n) < kLogLineLimit - length ? n : kLogLineLimit - length;
  buffer[length++] = '\n';
  FILE* stream = level == LogLevel::INFO ? stdout : stderr;
  std::fwrite(buffer, 1, length, stream);
  std::fflush(stream);
}

}  // namespace kinevo::studio
