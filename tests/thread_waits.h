// A test's waits for another thread of its own process (one it started, or an engine's worker) to
// reach a point. They have no limit of their own: every test process runs under
// tests/run_within_bounds.py, which bounds it by its own time (a thread that never comes leaves
// every thread asleep), never by the wall clock, which a loaded machine stretches.
#pragma once

namespace kinevo::testing {

// The limit of each call of a wait that a test knob takes a limit for (kvtest_waitBlocked(s)):
// a poll, not a bound.
inline constexpr double kPollSeconds = 0.1;

// Calls reached(), a wait of kPollSeconds at most, until it holds, or until gone() does (the
// thread that was to reach the point ended elsewhere). Whether the point was reached.
template <typename Reached, typename Gone>
bool WaitUntilReached(Reached reached, Gone gone) {
  while (!reached()) {
    if (gone()) return reached();
  }
  return true;
}

}  // namespace kinevo::testing
