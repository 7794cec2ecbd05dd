// Constructors that build engine objects in steps: when a step throws (a report that throws, say),
// what the earlier steps built is released before the exception leaves the constructor.
#pragma once

namespace kinevo {

// Runs `build`; if it throws, runs `release` (which must not throw) and rethrows.
template <typename Build, typename Release>
void BuildOrRelease(Build&& build, Release&& release) {
  try {
    build();
  } catch (...) {
    release();
    throw;
  }
}

}  // namespace kinevo
