// Fork handlers for a process-wide mutex held across fork(): prepare locks it, the parent and the
// child unlock it. A child forked while another thread held such a mutex would otherwise find its
// copy locked for good, by a thread it does not have. Fit only for a mutex held for short
// stretches that wait for nothing and call out to nothing (no Python, no user handler, no other
// lock a thread waiting for this one may hold).
#pragma once

#include <mutex>

#include "platform/process/fork_handlers.h"

namespace kinevo {

// `Mutex` returns the mutex; it must be usable from the library's load on.
template <std::mutex& (*Mutex)()>
constexpr ForkHandlers MutexHeldAcrossFork() {
  return {[] { Mutex().lock(); }, [] { Mutex().unlock(); }, [] { Mutex().unlock(); }};
}

}  // namespace kinevo
