// The log lines of the headless interface: one line each, information on standard output, warnings
// and errors on standard error, with a time and source prefix.
#pragma once

#include <ctime>
#include <string>

namespace kinevo::studio {

enum class LogLevel {
  INFO,
  WARNING,
  ERROR,
};

// Longest line written, the prefix included; longer lines are cut.
inline constexpr size_t kLogLineLimit = 1023;

// "I1214 11:24:50.123456 headless_ui.cpp:42] ": the level letter, month and day, the local time of
// `when` with microseconds, and the base name of `file` with the line.
std::string LogPrefix(LogLevel level, const char* file, int line, const timespec& when);

// Writes one line and flushes its stream. Never throws.
void LogLine(LogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace kinevo::studio

// Logs a line from the calling source line.
#define KV_UI_LOG(level, ...) \
  ::kinevo::studio::LogLine(::kinevo::studio::LogLevel::level, __FILE__, __LINE__, __VA_ARGS__)
