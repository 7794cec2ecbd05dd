#pragma once
// Hooks of the test probe. They exist only in the test build (ORVANE_TEST_PROBE); in the release
// program ORVANE_PROBE(...) expands to nothing.

#ifdef ORVANE_TEST_PROBE
#include <nlohmann/json.hpp>

namespace orvane_desktop {
class ShellApp;
// Starts reading probe commands from standard input.
void probe_install(ShellApp& app);
// Writes one event line "PROBE {json}" on standard output.
void probe_emit(const nlohmann::json& event);
}  // namespace orvane_desktop

#define ORVANE_PROBE(...) __VA_ARGS__
#else
#define ORVANE_PROBE(...)
#endif
